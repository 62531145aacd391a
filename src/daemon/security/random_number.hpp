#pragma once
// 64-bit numbers from the system's secure random source, for identifiers and
// tokens another machine must not guess. The one place that draws them.

#include <array>
#include <cstdint>
#include <span>

#include "runtime/result.hpp"

namespace velkaro::daemon::security {

// Eight bytes read as a big-endian number.
std::uint64_t big_endian_u64(std::span<const std::uint8_t, 8> bytes);

// A source of secure random bytes: fills all of `into`, or answers false.
using RandomSource = bool (*)(std::span<std::uint8_t> into);

// The system's secure random source (OpenSSL's, which reads the system's).
bool system_random_bytes(std::span<std::uint8_t> into);

// Eight bytes from `source`, read as a big-endian number. Fails with "the
// system's random source failed" when the source does not answer: a weak
// value is never returned, and the caller is not kept waiting on a source
// that may never recover.
Result<std::uint64_t> random_u64(RandomSource source = system_random_bytes);

}  // namespace velkaro::daemon::security
