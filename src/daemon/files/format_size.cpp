#include "daemon/files/format_size.hpp"

#include <charconv>

namespace velkaro::daemon::files {

std::string format_size(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = kKiB * 1024;
  constexpr std::uint64_t kGiB = kMiB * 1024;
  if (bytes < kKiB) return std::to_string(bytes) + " bytes";
  if (bytes < kMiB) return std::to_string(bytes / kKiB) + " KB";
  const bool in_gb = bytes >= kGiB;
  const double value = static_cast<double>(bytes) / static_cast<double>(in_gb ? kGiB : kMiB);
  // std::to_chars rounds the exact binary value and breaks ties to even,
  // unlike some C libraries' printf (mingw's among them).
  char digits[64];
  const auto end =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1).ptr;
  return std::string(digits, end) + (in_gb ? " GB" : " MB");
}

}  // namespace velkaro::daemon::files
