#pragma once

// Semantic versions by the strict syntax of SemVer 2.0.0, and the one total
// order in which the update rules compare them.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::ui::updates {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // The identifiers between the dots, as written.
  std::vector<std::string> pre_release;
  std::vector<std::string> build;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Reads "MAJOR.MINOR.PATCH[-PRE][+BUILD]": no leading letter, no white space,
// no leading zeros in numeric parts, and MAJOR, MINOR and PATCH within 64
// bits. Numeric pre-release identifiers may be of any length.
std::optional<SemVer> parse_semver(std::string_view text);

// Major, minor and patch by value; then pre-release precedence (a version
// with a pre-release is below the same one without; identifiers one by one,
// numeric below non-numeric, numeric ones by value, others in ASCII order, a
// shorter list below a longer one it begins); then build metadata identifier
// by identifier by the same rule, no metadata below any. Only versions equal
// in every part compare equal.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

// True exactly when a threshold is given, both texts read as versions and
// `version` is ordered below `threshold`.
bool version_below(std::string_view version, const std::optional<std::string>& threshold);

}  // namespace velkaro::ui::updates
