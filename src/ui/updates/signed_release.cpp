#include "ui/updates/signed_release.hpp"

#include <string>

#include "core/text/unicode_white_space.hpp"
#include "ipc/json/text_reader.hpp"
#include "ui/updates/release_text.hpp"
#include "ui/updates/semver.hpp"

namespace velkaro::ui::updates {

namespace json = ipc::json;

namespace {

const std::string* string_member(const json::Value& v, std::string_view key) {
  const auto* m = find_member(v, key);
  if (m == nullptr || m->kind() != json::Value::Kind::kString) return nullptr;
  return &m->as_string();
}

std::unexpected<Error> checker_fail(std::string_view prefix, MinisignFault fault) {
  return fail(std::string(prefix) + std::string(minisign_fault_text(fault)));
}

}  // namespace

const json::Value* find_member(const json::Value& v, std::string_view key) {
  if (v.kind() != json::Value::Kind::kObject) return nullptr;
  const json::Value* found = nullptr;
  for (const auto& m : v.as_object()) {
    if (m.key == key) found = &m.value;
  }
  return found;
}

Result<MinisignPublicKey> load_updater_key(const json::Value& plugin_settings) {
  const auto* updater = find_member(plugin_settings, "updater");
  const auto* pubkey = updater ? string_member(*updater, "pubkey") : nullptr;
  // A build without a key carries an empty one.
  if (pubkey == nullptr || core::trim_unicode_white_space(*pubkey).empty()) {
    return fail("the app has no updater key");
  }
  auto text = decode_release_text(*pubkey);
  if (!text) return std::unexpected(std::move(text.error()));
  auto key = read_minisign_public_key(*text);
  if (!key) return checker_fail("unreadable updater key: ", key.error());
  return *key;
}

Result<json::Value> check_signed_release(const json::Value& manifest, std::string_view offered,
                                         const MinisignPublicKey& key, bool follows_beta) {
  const auto* release = string_member(manifest, "release");
  if (release == nullptr) return fail("the manifest has no release");
  const auto* signature_text = string_member(manifest, "release_signature");
  if (signature_text == nullptr) return fail("the manifest has no release_signature");
  auto decoded = decode_release_text(*signature_text);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  auto signature = read_minisign_signature(*decoded);
  if (!signature) return checker_fail("unreadable signature: ", signature.error());
  if (auto ok = verify_minisign(key, *signature, *release); !ok) {
    return checker_fail("the signature does not match: ", ok.error());
  }

  // Only signed text reaches the reader, and it reads the text as signed.
  auto parsed = json::parse_json(*release);
  if (!parsed) return fail("unreadable release: " + parsed.error().text());

  const auto* version_member = string_member(*parsed, "version");
  const std::string version = version_member ? *version_member : std::string();
  const auto signed_version = parse_semver(version);
  const auto offered_version = parse_semver(offered);
  if (!signed_version || !offered_version || *signed_version != *offered_version) {
    return fail("the manifest offers " + std::string(offered) + ", its signed release is " +
                version);
  }

  if (const auto* channel = string_member(*parsed, "channel");
      channel != nullptr && *channel != "stable" && !(*channel == "beta" && follows_beta)) {
    return fail("it was released to the " + *channel + " channel, which this app does not follow");
  }
  return std::move(*parsed);
}

}  // namespace velkaro::ui::updates
