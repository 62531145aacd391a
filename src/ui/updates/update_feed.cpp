#include "ui/updates/update_feed.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>
#include "ipc/json/text_reader.hpp"
#include "ipc/json/writer.hpp"
#include "ui/updates/signed_release.hpp"
#include "ui/updates/update_log.hpp"

namespace velkaro::ui::updates {

namespace {

namespace json = ipc::json;

constexpr std::string_view kUrlNotSet = "the `url` field was not set on the updater response";
constexpr std::string_view kSignatureNotSet =
    "the `signature` field was not set on the updater response";

// The facility's own name and version, sent as its user agent.
constexpr std::string_view kUserAgentName = "velkaro-updater";

bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// A member that must be a string when present; null counts as absent.
Result<std::optional<std::string>> optional_string(const json::Value& object,
                                                   std::string_view key) {
  const auto* member = find_member(object, key);
  if (member == nullptr || member->is_null()) return std::optional<std::string>();
  if (member->kind() != json::Value::Kind::kString) {
    return fail(fmt::format("invalid type: `{}` is not a string", key));
  }
  return std::optional<std::string>(member->as_string());
}

Result<FeedOffer> offer_from(const json::Value& entry, const ReleaseManifest& read,
                             const json::Value& manifest) {
  auto url = optional_string(entry, "url");
  if (!url) return std::unexpected(std::move(url.error()));
  if (!*url) return fail(std::string(kUrlNotSet));
  auto signature = optional_string(entry, "signature");
  if (!signature) return std::unexpected(std::move(signature.error()));
  if (!*signature) return fail(std::string(kSignatureNotSet));
  return FeedOffer{read.version_text, std::move(**url), std::move(**signature), manifest};
}

}  // namespace

std::vector<std::string> updater_targets() {
#if defined(__x86_64__) || defined(_M_X64)
  constexpr std::string_view arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  constexpr std::string_view arch = "aarch64";
#else
  constexpr std::string_view arch = "unknown";
#endif
#ifdef _WIN32
  // The program is installed by an NSIS installer.
  const std::string os = "windows";
  const std::string kind = "nsis";
#else
  const std::string os = "linux";
  const std::string kind = "run";
#endif
  return {fmt::format("{}-{}-{}", os, arch, kind), fmt::format("{}-{}", os, arch)};
}

Result<void> accept_feed_address(const WebAddress& address) {
  if (address.scheme != "https") return fail(std::string(kNotHttpsEndpoint));
  return {};
}

std::string updater_user_agent(std::string_view current_version) {
  return fmt::format("{}/{}", kUserAgentName, current_version);
}

bool is_rfc3339_time(std::string_view t) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, month) ||
      t[7] != '-' || !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') ||
      !digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' ||
      !digits(t, 17, 2, second)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return false;
  }
  std::size_t at = 19;
  if (t[at] == '.') {
    const std::size_t start = ++at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    if (at == start) return false;
  }
  if (at == t.size()) return false;
  if ((t[at] == 'Z' || t[at] == 'z') && at + 1 == t.size()) return true;
  if (t[at] != '+' && t[at] != '-') return false;
  int off_hour = 0, off_minute = 0;
  return at + 6 == t.size() && digits(t, at + 1, 2, off_hour) && t[at + 3] == ':' &&
         digits(t, at + 4, 2, off_minute) && off_hour <= 23 && off_minute <= 59;
}

Result<ReleaseManifest> read_release_manifest(const json::Value& manifest) {
  if (manifest.kind() != json::Value::Kind::kObject) {
    return fail("invalid type: the release manifest is not a JSON object");
  }
  ReleaseManifest read;
  const auto* version = find_member(manifest, "version");
  if (version == nullptr) return fail("missing field `version`");
  if (version->kind() != json::Value::Kind::kString) {
    return fail("invalid type: `version` is not a string");
  }
  auto parsed = parse_semver(version->as_string());
  if (!parsed) {
    return fail(fmt::format("`version` \"{}\" is not a semantic version", version->as_string()));
  }
  read.version_text = version->as_string();
  read.version = std::move(*parsed);
  auto notes = optional_string(manifest, "notes");
  if (!notes) return std::unexpected(std::move(notes.error()));
  read.notes = std::move(*notes);
  auto pub_date = optional_string(manifest, "pub_date");
  if (!pub_date) return std::unexpected(std::move(pub_date.error()));
  if (*pub_date && !is_rfc3339_time(**pub_date)) {
    return fail(fmt::format("`pub_date` \"{}\" is not an RFC 3339 time", **pub_date));
  }
  read.pub_date = std::move(*pub_date);
  if (const auto* platforms = find_member(manifest, "platforms");
      platforms != nullptr && platforms->kind() != json::Value::Kind::kObject) {
    return fail("invalid type: `platforms` is not an object");
  }
  return read;
}

Result<FeedOffer> installer_offer(const json::Value& manifest, const ReleaseManifest& read,
                                  const std::vector<std::string>& targets) {
  const auto* platforms = find_member(manifest, "platforms");
  if (platforms == nullptr || platforms->is_null()) return offer_from(manifest, read, manifest);
  for (const auto& target : targets) {
    update_log().debug("Searching for updater target '{}' in release data", target);
    if (const auto* entry = find_member(*platforms, target)) {
      if (entry->kind() != json::Value::Kind::kObject) {
        return fail(fmt::format("invalid type: the platform `{}` is not an object", target));
      }
      return offer_from(*entry, read, manifest);
    }
  }
  if (targets.size() == 1) {
    return fail(fmt::format("the platform `{}` was not found in the response `platforms` object",
                            targets.front()));
  }
  return fail(fmt::format(
      "None of the fallback platforms `{}` were found in the response `platforms` object",
      fmt::join(targets, ", ")));
}

Result<std::optional<FeedOffer>> fetch_feed(HttpClient& http, const std::string& feed,
                                            std::string_view current_version,
                                            const std::vector<std::string>& targets,
                                            const HttpLimits& limits) {
  auto own = parse_semver(current_version);
  if (!own)
    return fail(
        fmt::format("this program's version {} is not a semantic version", current_version));
  update_log().debug("checking for updates {}", feed);
  const HttpHeaders headers = {{"Accept", "application/json"},
                               {"User-Agent", updater_user_agent(current_version)}};
  auto response = http.get(feed, headers, limits);
  if (!response) {
    update_log().error("failed to check for updates: {}", response.error().text());
    return std::unexpected(std::move(response.error()));
  }
  if (response->status == 204) {
    update_log().debug("update endpoint returned 204 No Content");
    return std::optional<FeedOffer>();
  }
  if (response->status < 200 || response->status > 299) {
    update_log().error("update endpoint did not respond with a successful status code");
    return fail(std::string(kFeedStatusFailure));
  }
  auto manifest = json::parse_json(response->body);
  if (!manifest) return fail("error decoding response body: " + manifest.error().text());
  update_log().debug("update response: {}", json::to_compact(*manifest));
  auto read = read_release_manifest(*manifest);
  if (!read) {
    update_log().error("failed to deserialize update response: {}", read.error().text());
    return std::unexpected(std::move(read.error()));
  }
  update_log().debug("parsed release response {}", read->version_text);
  if (compare_semver(read->version, *own) != std::strong_ordering::greater) {
    return std::optional<FeedOffer>();
  }
  auto offer = installer_offer(*manifest, *read, targets);
  if (!offer) return std::unexpected(std::move(offer.error()));
  return std::optional<FeedOffer>(std::move(*offer));
}

}  // namespace velkaro::ui::updates
