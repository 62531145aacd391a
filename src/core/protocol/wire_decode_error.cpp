#include "core/protocol/wire_decode_error.hpp"

#include <fmt/format.h>

namespace velkaro::core::protocol {

std::string WireDecodeError::text() const {
  const std::size_t p = position.value_or(0);
  const auto as_signed = static_cast<std::int64_t>(number);
  switch (kind) {
    case Kind::EndOfInput:
      return "end of input bytes";
    case Kind::WrongType:
      return fmt::format("unexpected type {} at position {}: {}", found, p, detail);
    case Kind::IntegerOutOfRange:
      return fmt::format("{} overflows target type at position {}: {}", number, p, detail);
    case Kind::InvalidUtf8:
      return fmt::format("invalid utf-8 at position {}", p);
    case Kind::UnknownVariant:
      return fmt::format("unknown enum variant {} at position {}", as_signed, p);
    case Kind::MissingValue:
      return fmt::format("missing value at index {} ({}) in map or array starting at position {}",
                         as_signed, detail, p);
    case Kind::Shape:
      return fmt::format("decode error at position {}: {}", p, detail);
  }
  return "decode error";
}

}  // namespace velkaro::core::protocol
