#pragma once
// A volume of 1 MiB for the tests of a full disk: a tmpfs mounted in a mount
// namespace of the test program's own, made before any thread starts (a
// process of several threads cannot leave its mount namespace). Needs
// CAP_SYS_ADMIN, as the test machines have; without it there is none.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velkaro::testing {

inline constexpr std::uint64_t kSmallVolumeSize = 1 << 20;

// The volume's folder, or none when it could not be mounted.
std::optional<std::filesystem::path> small_volume();

}  // namespace velkaro::testing
