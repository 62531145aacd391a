#include "ui/updates/installer_signature.hpp"

#include <string>

#include <fmt/format.h>

#include "ui/updates/release_text.hpp"
#include "ui/updates/semver.hpp"

namespace velkaro::ui::updates {

namespace {

// Equal as semantic versions, build metadata included; as text when either
// is none.
bool same_version(std::string_view a, std::string_view b) {
  const auto va = parse_semver(a);
  const auto vb = parse_semver(b);
  if (!va || !vb) return a == b;
  return compare_semver(*va, *vb) == std::strong_ordering::equal;
}

}  // namespace

Result<void> verify_installer(std::string_view installer, std::string_view signature,
                              std::string_view offered_version, const MinisignPublicKey& key,
                              bool require_signed_version) {
  auto text = decode_release_text(signature);
  if (!text) {
    return fail("the installer signature is unreadable: " + text.error().text());
  }
  auto read = read_minisign_signature(*text);
  if (!read) {
    return fail("the installer signature is unreadable: " +
                std::string(minisign_fault_text(read.error())));
  }
  if (auto ok = verify_minisign(key, *read, installer); !ok) {
    return fail("the installer does not match its signature: " +
                std::string(minisign_fault_text(ok.error())));
  }
  if (!require_signed_version) return {};
  const auto signed_version = trusted_comment_field(*read, "version:");
  if (!signed_version) {
    return fail(
        "The update signature does not specify the version it was signed for, which "
        "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
        "`requireSignedVersion`.");
  }
  if (!same_version(*signed_version, offered_version)) {
    return fail(fmt::format(
        "The update was signed for version {} but the update endpoint announced version {}. The "
        "endpoint response may have been tampered with to force installing a different release.",
        *signed_version, offered_version));
  }
  return {};
}

}  // namespace velkaro::ui::updates
