#pragma once
// How much room the volume of a folder has left for this user.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velkaro::daemon::transfer {

// The bytes this user may still write on the volume of `path`; none when
// the system does not answer.
std::optional<std::uint64_t> free_disk_space(const std::filesystem::path& path);

}  // namespace velkaro::daemon::transfer
