#pragma once

// A cursor over one CBOR byte sequence that reads the items peer records are
// made of and refuses everything else with a positioned WireDecodeError. It
// never reads past the bytes it was given, never reserves memory from a
// declared count, and refuses arrays and maps nested deeper than 64.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocol/wire_decode_error.hpp"

namespace velkaro::core::protocol {

inline constexpr int kMaxNesting = 64;

class CborReader {
 public:
  // The initial byte and argument of one item.
  struct Head {
    std::size_t position = 0;
    std::uint8_t major = 0;
    std::uint8_t info = 0;  // the low five bits of the initial byte
    std::uint64_t argument = 0;
    bool indefinite() const { return info == 31; }
  };

  // An open array or map. `remaining` counts items (entries for a map) of a
  // definite container.
  struct Container {
    std::size_t position = 0;
    bool indefinite = false;
    std::uint64_t remaining = 0;
  };

  explicit CborReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t position() const { return pos_; }

  // A place to come back to, for skipping a value whose decoding failed.
  struct Mark {
    std::size_t position;
    int depth;
  };
  Mark mark() const { return {pos_, depth_}; }
  void rewind(Mark m) {
    pos_ = m.position;
    depth_ = m.depth;
  }
  // Whether the next byte is CBOR null (no byte counts as not null).
  bool next_is_null() const { return pos_ < data_.size() && data_[pos_] == 0xF6; }
  void skip_null() { ++pos_; }

  WireResult<Head> read_head();

  WireResult<std::uint8_t> read_u8() { return read_unsigned<std::uint8_t>(0); }
  WireResult<std::uint16_t> read_u16() { return read_unsigned<std::uint16_t>(1); }
  WireResult<std::uint32_t> read_u32() { return read_unsigned<std::uint32_t>(2); }
  WireResult<std::uint64_t> read_u64() { return read_unsigned<std::uint64_t>(3); }
  WireResult<std::int32_t> read_i32();
  // Record keys and variant indices.
  WireResult<std::int64_t> read_i64();
  WireResult<double> read_f64();
  WireResult<bool> read_bool();
  WireResult<std::string> read_text();
  WireResult<std::vector<std::uint8_t>> read_bytes();

  WireResult<Container> enter_map();
  WireResult<Container> enter_array();
  // The two-item array around an enumeration value.
  WireResult<Container> enter_enum();
  // Whether the container has another item (or entry); consumes the break of
  // an indefinite one.
  WireResult<bool> has_next(Container& container);
  // Skips the container's remaining items and closes it.
  WireResult<void> finish(Container& container);

  // Skips one item whole, with everything nested in it.
  WireResult<void> skip();

  // Failures positioned at an item.
  WireDecodeError wrong_type(std::size_t position, std::string_view expected) const;
  static WireDecodeError end_of_input();
  static WireDecodeError missing(std::int64_t key, std::string detail, std::size_t position);
  static WireDecodeError unknown_variant(std::int64_t index, std::size_t position);
  static WireDecodeError shape(std::size_t position, std::string detail);
  static WireDecodeError out_of_range(std::uint64_t value, std::size_t position,
                                      std::string detail);

 private:
  template <typename T>
  WireResult<T> read_unsigned(int target_width);
  WireResult<Head> read_string_head(std::uint8_t major, std::string_view expected);
  WireResult<Container> open(const Head& head);
  WireResult<void> skip_string_chunks(const Head& head);

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

// Width index of an integer head's encoding: 0 for u8, 1 u16, 2 u32, 3 u64.
inline int argument_width(std::uint8_t info) { return info <= 24 ? 0 : info - 24; }

WireDecodeError integer_too_wide(std::uint64_t value, std::size_t position, int source_width,
                                 int target_width);

inline WireResult<CborReader::Head> CborReader::read_head() {
  if (pos_ >= data_.size()) return std::unexpected(end_of_input());
  Head head;
  head.position = pos_;
  const std::uint8_t initial = data_[pos_++];
  head.major = initial >> 5;
  head.info = initial & 0x1F;
  if (head.info < 24) {
    head.argument = head.info;
  } else if (head.info <= 27) {
    const std::size_t n = std::size_t{1} << (head.info - 24);
    if (data_.size() - pos_ < n) return std::unexpected(end_of_input());
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value = (value << 8) | data_[pos_ + i];
    pos_ += n;
    head.argument = value;
  }
  return head;
}

template <typename T>
WireResult<T> CborReader::read_unsigned(int target_width) {
  auto head = read_head();
  if (!head) return std::unexpected(std::move(head.error()));
  static constexpr std::string_view kExpected[] = {"expected u8", "expected u16", "expected u32",
                                                   "expected u64"};
  if (head->major != 0 || head->info > 27) {
    return std::unexpected(wrong_type(head->position, kExpected[target_width]));
  }
  if (head->argument > static_cast<std::uint64_t>(static_cast<T>(-1))) {
    return std::unexpected(
        integer_too_wide(head->argument, head->position, argument_width(head->info), target_width));
  }
  return static_cast<T>(head->argument);
}

}  // namespace velkaro::core::protocol
