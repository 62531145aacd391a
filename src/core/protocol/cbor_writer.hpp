#pragma once

// Appends CBOR items to a growing byte vector in the one form the peer
// protocol writes: shortest integer heads, definite lengths, nine-byte
// doubles. Writing cannot fail.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace velkaro::core::protocol {

class CborWriter {
 public:
  explicit CborWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void unsigned_int(std::uint64_t value) { head(0, value); }

  void signed_int(std::int64_t value) {
    if (value >= 0) {
      head(0, static_cast<std::uint64_t>(value));
    } else {
      // -1 - value, computed without overflow for the smallest value.
      head(1, ~static_cast<std::uint64_t>(value));
    }
  }

  void boolean(bool value) { out_.push_back(value ? 0xF5 : 0xF4); }

  void float64(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    std::uint8_t buf[9];
    buf[0] = 0xFB;
    for (int i = 0; i < 8; ++i) buf[1 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    out_.insert(out_.end(), buf, buf + 9);
  }

  void text(std::string_view value) {
    head(3, value.size());
    out_.insert(out_.end(), value.begin(), value.end());
  }

  void bytes(std::span<const std::uint8_t> value) {
    head(2, value.size());
    out_.insert(out_.end(), value.begin(), value.end());
  }

  void array(std::uint64_t count) { head(4, count); }
  void map(std::uint64_t count) { head(5, count); }

  // The start of an enumeration value: a two-item array and the variant index.
  void variant(std::uint64_t index) {
    out_.push_back(0x82);
    head(0, index);
  }

 private:
  void head(std::uint8_t major, std::uint64_t value) {
    const auto m = static_cast<std::uint8_t>(major << 5);
    if (value < 24) {
      out_.push_back(static_cast<std::uint8_t>(m | value));
    } else if (value <= 0xFF) {
      const std::uint8_t buf[2] = {static_cast<std::uint8_t>(m | 24),
                                   static_cast<std::uint8_t>(value)};
      out_.insert(out_.end(), buf, buf + 2);
    } else if (value <= 0xFFFF) {
      const std::uint8_t buf[3] = {static_cast<std::uint8_t>(m | 25),
                                   static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value)};
      out_.insert(out_.end(), buf, buf + 3);
    } else if (value <= 0xFFFFFFFFu) {
      const std::uint8_t buf[5] = {
          static_cast<std::uint8_t>(m | 26), static_cast<std::uint8_t>(value >> 24),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value)};
      out_.insert(out_.end(), buf, buf + 5);
    } else {
      std::uint8_t buf[9];
      buf[0] = static_cast<std::uint8_t>(m | 27);
      for (int i = 0; i < 8; ++i) buf[1 + i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
      out_.insert(out_.end(), buf, buf + 9);
    }
  }

  std::vector<std::uint8_t>& out_;
};

}  // namespace velkaro::core::protocol
