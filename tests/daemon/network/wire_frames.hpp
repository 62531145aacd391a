#pragma once

// Frames as they stand on the wire, for tests that write them by hand.

#include <cstdint>
#include <vector>

#include "daemon/network/frame_io.hpp"

namespace velkaro::testing {

// A whole frame: the payload after its four-byte big-endian length.
inline std::vector<std::uint8_t> framed(const std::vector<std::uint8_t>& payload) {
  return daemon::network::frame_bytes(payload);
}

// A frame's four-byte big-endian length alone, for frames that are cut
// short or whose length is out of range.
inline std::vector<std::uint8_t> length_only(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

}  // namespace velkaro::testing
