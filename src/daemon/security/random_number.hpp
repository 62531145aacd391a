#pragma once
// 64-bit numbers from the system's secure random source, for identifiers and
// tokens another machine must not guess.

#include <array>
#include <cstdint>
#include <span>

namespace velkaro::daemon::security {

// Eight bytes read as a big-endian number.
std::uint64_t big_endian_u64(std::span<const std::uint8_t, 8> bytes);

// Eight bytes from the secure random source, read as a big-endian number. The
// source is asked again until it answers, so a weak value is never returned.
std::uint64_t random_u64();

}  // namespace velkaro::daemon::security
