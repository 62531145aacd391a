#include "daemon/transfer/free_disk_space.hpp"

#include <limits>

#include <sys/statvfs.h>

namespace velkaro::daemon::transfer {

std::optional<std::uint64_t> free_disk_space(const std::filesystem::path& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  // Blocks free to unprivileged users, in fragment units.
  const std::uint64_t blocks = info.f_bavail;
  const std::uint64_t unit = info.f_frsize;
  if (unit != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / unit) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return blocks * unit;
}

}  // namespace velkaro::daemon::transfer
