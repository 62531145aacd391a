#pragma once

// The updater facility: fetches the release manifest of one feed address,
// compares the offered version with the program's own and describes an
// offer with the installer of this platform.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/json/value.hpp"
#include "runtime/result.hpp"
#include "ui/updates/semver.hpp"
#include "ui/updates/update_shell.hpp"
#include "ui/updates/web_address.hpp"

namespace velkaro::ui::updates {

// An offer of the feed: the offered version as the manifest writes it, the
// installer of this platform with its signature, and the whole manifest.
struct FeedOffer {
  std::string version;
  std::string download_url;
  std::string signature;
  ipc::json::Value manifest;
};

// The members of a release manifest that the facility reads.
struct ReleaseManifest {
  std::string version_text;
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
};

// The names under which the manifest's `platforms` may hold this platform's
// installer, in the order they are tried: operating system, architecture
// and installer kind, then the first two alone.
std::vector<std::string> updater_targets();

// Whether the facility takes a feed address as read: only https. Fails with
// "The configured updater endpoint must use a secure protocol like `https`.".
Result<void> accept_feed_address(const WebAddress& address);

// The facility's user agent: its name and the program's version.
std::string updater_user_agent(std::string_view current_version);

// Whether `text` is a date and time by RFC 3339 ("2024-02-29T12:00:00Z",
// fractions of a second and a numeric offset allowed).
bool is_rfc3339_time(std::string_view text);

// Reads the manifest's `version` (a semantic version), `notes` and
// `pub_date`; fails with the reader's text.
Result<ReleaseManifest> read_release_manifest(const ipc::json::Value& manifest);

// The installer for the first of `targets` that `platforms` names, or the
// top-level `url` and `signature`; fails with the facility's texts.
Result<FeedOffer> installer_offer(const ipc::json::Value& manifest, const ReleaseManifest& read,
                                  const std::vector<std::string>& targets);

// One check of `feed`: nothing on offer (status 204, or a version not above
// `current_version`), an offer, or the failure text. Blocks for the request:
// run it on the blocking pool.
Result<std::optional<FeedOffer>> fetch_feed(HttpClient& http, const std::string& feed,
                                            std::string_view current_version,
                                            const std::vector<std::string>& targets,
                                            const HttpLimits& limits = {});

inline constexpr std::string_view kNotHttpsEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kFeedStatusFailure =
    "Could not fetch a valid release JSON from the remote";

}  // namespace velkaro::ui::updates
