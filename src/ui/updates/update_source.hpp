#pragma once

// Where this build looks for updates and which key proves them. Both are
// build settings and empty unless the build sets them.

#include <optional>
#include <string>
#include <string_view>

namespace velkaro::ui::updates {

// The https address of the folder that holds the manifests, without a
// trailing slash (VELKARO_UPDATE_BASE_URL of the build).
std::string_view update_base_url();
// The updater key as the application configuration carries it: base64 of
// the minisign public-key text (VELKARO_UPDATER_PUBKEY of the build).
std::string_view updater_pubkey();

// The stable and beta feed addresses, formed from a base address; none
// without one.
inline std::optional<std::string> stable_feed_address(std::string_view base) {
  if (base.empty()) return std::nullopt;
  return std::string(base) + "/latest.json";
}
inline std::optional<std::string> beta_feed_address(std::string_view base) {
  if (base.empty()) return std::nullopt;
  return std::string(base) + "/beta.json";
}

}  // namespace velkaro::ui::updates
