#include "daemon/transfer/free_disk_space.hpp"

#include <windows.h>

namespace velkaro::daemon::transfer {

std::optional<std::uint64_t> free_disk_space(const std::filesystem::path& path) {
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace velkaro::daemon::transfer
