#pragma once

// The failure of decoding any peer record.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "runtime/result.hpp"

namespace velkaro::core::protocol {

struct WireDecodeError {
  enum class Kind : std::uint8_t {
    EndOfInput,
    WrongType,
    IntegerOutOfRange,
    InvalidUtf8,
    UnknownVariant,
    MissingValue,
    Shape,
  };

  Kind kind = Kind::EndOfInput;
  // Offset from the first byte handed to the decoder; absent for end of input.
  std::optional<std::size_t> position;
  // The out-of-range value, the unknown variant index (as two's complement)
  // or the missing field's key.
  std::uint64_t number = 0;
  std::string found;   // the CBOR type found, for a wrong type
  std::string detail;  // what was expected, or the missing field's name

  // The text a person reads, e.g. "unknown enum variant 19 at position 1".
  std::string text() const;
  Error to_error() const { return Error(text()); }

  friend bool operator==(const WireDecodeError&, const WireDecodeError&) = default;
};

template <typename T>
using WireResult = std::expected<T, WireDecodeError>;

}  // namespace velkaro::core::protocol
