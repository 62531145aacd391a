#include "core/protocol/cbor_reader.hpp"

#include <fmt/format.h>

#include <limits>

#include "runtime/utf8.hpp"

namespace velkaro::core::protocol {

namespace {

// The name of the item that starts with `initial`, as failures report it.
std::string type_name(std::span<const std::uint8_t> data, std::size_t position) {
  const std::uint8_t initial = data[position];
  const int major = initial >> 5;
  const int info = initial & 0x1F;
  static constexpr const char* kUnsigned[] = {"u8", "u16", "u32", "u64"};
  static constexpr const char* kNegative[] = {"i8", "i16", "i32", "i64"};
  const bool reserved = info >= 28 && info <= 30;
  if (!reserved) {
    switch (major) {
      case 0:
        if (info != 31) return kUnsigned[argument_width(static_cast<std::uint8_t>(info))];
        break;
      case 1:
        if (info == 27 && data.size() - position >= 9 && (data[position + 1] & 0x80) != 0) {
          return "int";  // below the smallest signed 64-bit number
        }
        if (info != 31) return kNegative[argument_width(static_cast<std::uint8_t>(info))];
        break;
      case 2:
        return info == 31 ? "indefinite bytes" : "bytes";
      case 3:
        return info == 31 ? "indefinite string" : "string";
      case 4:
        return info == 31 ? "indefinite array" : "array";
      case 5:
        return info == 31 ? "indefinite map" : "map";
      case 6:
        if (info != 31) return "tag";
        break;
      default:
        switch (info) {
          case 20:
          case 21:
            return "bool";
          case 22:
            return "null";
          case 23:
            return "undefined";
          case 25:
            return "f16";
          case 26:
            return "f32";
          case 27:
            return "f64";
          case 31:
            return "break";
          default:
            return "simple";
        }
    }
  }
  return fmt::format("reserved (initial byte 0x{:02x})", initial);
}

const char* width_name(bool is_signed, int width) {
  static constexpr const char* kUnsigned[] = {"u8", "u16", "u32", "u64"};
  static constexpr const char* kSigned[] = {"i8", "i16", "i32", "i64"};
  return is_signed ? kSigned[width] : kUnsigned[width];
}

bool valid_utf8(const std::uint8_t* p, std::size_t n) {
  return runtime::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(p), n));
}

}  // namespace

WireDecodeError integer_too_wide(std::uint64_t value, std::size_t position, int source_width,
                                 int target_width) {
  return CborReader::out_of_range(
      value, position,
      fmt::format("when converting {} to {}", width_name(false, source_width),
                  width_name(false, target_width)));
}

WireDecodeError CborReader::wrong_type(std::size_t position, std::string_view expected) const {
  WireDecodeError e;
  e.kind = WireDecodeError::Kind::WrongType;
  e.position = position;
  e.found = type_name(data_, position);
  e.detail = std::string(expected);
  return e;
}

WireDecodeError CborReader::end_of_input() { return WireDecodeError{}; }

WireDecodeError CborReader::missing(std::int64_t key, std::string detail, std::size_t position) {
  WireDecodeError e;
  e.kind = WireDecodeError::Kind::MissingValue;
  e.position = position;
  e.number = static_cast<std::uint64_t>(key);
  e.detail = std::move(detail);
  return e;
}

WireDecodeError CborReader::unknown_variant(std::int64_t index, std::size_t position) {
  WireDecodeError e;
  e.kind = WireDecodeError::Kind::UnknownVariant;
  e.position = position;
  e.number = static_cast<std::uint64_t>(index);
  return e;
}

WireDecodeError CborReader::shape(std::size_t position, std::string detail) {
  WireDecodeError e;
  e.kind = WireDecodeError::Kind::Shape;
  e.position = position;
  e.detail = std::move(detail);
  return e;
}

WireDecodeError CborReader::out_of_range(std::uint64_t value, std::size_t position,
                                         std::string detail) {
  WireDecodeError e;
  e.kind = WireDecodeError::Kind::IntegerOutOfRange;
  e.position = position;
  e.number = value;
  e.detail = std::move(detail);
  return e;
}

WireResult<std::int32_t> CborReader::read_i32() {
  auto head = read_head();
  if (!head) return std::unexpected(std::move(head.error()));
  if ((head->major != 0 && head->major != 1) || head->info > 27) {
    return std::unexpected(wrong_type(head->position, "expected i32"));
  }
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  if (head->argument > kMax) {
    const bool negative = head->major == 1;
    const int source = negative ? 3 : std::max(argument_width(head->info), 2);
    return std::unexpected(
        out_of_range(head->argument, head->position,
                     fmt::format("when converting {} to i32", width_name(negative, source))));
  }
  const auto magnitude = static_cast<std::int32_t>(head->argument);
  return head->major == 0 ? magnitude : -1 - magnitude;
}

WireResult<std::int64_t> CborReader::read_i64() {
  auto head = read_head();
  if (!head) return std::unexpected(std::move(head.error()));
  if ((head->major != 0 && head->major != 1) || head->info > 27) {
    return std::unexpected(wrong_type(head->position, "expected i64"));
  }
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (head->argument > kMax) {
    return std::unexpected(
        out_of_range(head->argument, head->position, "when converting u64 to i64"));
  }
  const auto magnitude = static_cast<std::int64_t>(head->argument);
  return head->major == 0 ? magnitude : -1 - magnitude;
}

WireResult<double> CborReader::read_f64() {
  auto head = read_head();
  if (!head) return std::unexpected(std::move(head.error()));
  if (head->major == 7 && head->info == 27) return std::bit_cast<double>(head->argument);
  if (head->major == 7 && head->info == 26) {
    return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(head->argument)));
  }
  return std::unexpected(wrong_type(head->position, "expected f64"));
}

WireResult<bool> CborReader::read_bool() {
  if (pos_ >= data_.size()) return std::unexpected(end_of_input());
  const std::uint8_t b = data_[pos_];
  if (b == 0xF4 || b == 0xF5) {
    ++pos_;
    return b == 0xF5;
  }
  return std::unexpected(wrong_type(pos_, "expected bool"));
}

WireResult<CborReader::Head> CborReader::read_string_head(std::uint8_t major,
                                                          std::string_view expected) {
  auto head = read_head();
  if (!head) return head;
  if (head->major != major || head->info > 27) {
    return std::unexpected(wrong_type(head->position, expected));
  }
  if (head->argument > data_.size() - pos_) return std::unexpected(end_of_input());
  return head;
}

WireResult<std::string> CborReader::read_text() {
  auto head = read_string_head(3, "expected text (definite length)");
  if (!head) return std::unexpected(std::move(head.error()));
  const auto n = static_cast<std::size_t>(head->argument);
  const std::uint8_t* p = data_.data() + pos_;
  if (!valid_utf8(p, n)) {
    WireDecodeError e;
    e.kind = WireDecodeError::Kind::InvalidUtf8;
    e.position = head->position;
    return std::unexpected(std::move(e));
  }
  pos_ += n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

WireResult<std::vector<std::uint8_t>> CborReader::read_bytes() {
  auto head = read_string_head(2, "expected bytes (definite length)");
  if (!head) return std::unexpected(std::move(head.error()));
  const auto n = static_cast<std::size_t>(head->argument);
  const std::uint8_t* p = data_.data() + pos_;
  pos_ += n;
  return std::vector<std::uint8_t>(p, p + n);
}

WireResult<CborReader::Container> CborReader::open(const Head& head) {
  if (depth_ >= kMaxNesting) return std::unexpected(shape(head.position, "nesting too deep"));
  ++depth_;
  return Container{head.position, head.indefinite(), head.indefinite() ? 0 : head.argument};
}

WireResult<CborReader::Container> CborReader::enter_map() {
  auto head = read_head();
  if (!head) return std::unexpected(std::move(head.error()));
  if (head->major != 5 || (head->info > 27 && !head->indefinite())) {
    return std::unexpected(wrong_type(head->position, "expected map"));
  }
  return open(*head);
}

WireResult<CborReader::Container> CborReader::enter_array() {
  auto head = read_head();
  if (!head) return std::unexpected(std::move(head.error()));
  if (head->major != 4 || (head->info > 27 && !head->indefinite())) {
    return std::unexpected(wrong_type(head->position, "expected array"));
  }
  return open(*head);
}

WireResult<CborReader::Container> CborReader::enter_enum() {
  auto head = read_head();
  if (!head) return std::unexpected(std::move(head.error()));
  if (head->major != 4 || (head->info > 27 && !head->indefinite())) {
    return std::unexpected(wrong_type(head->position, "expected array"));
  }
  if (head->indefinite() || head->argument != 2) {
    return std::unexpected(shape(head->position, "expected enum (2-element array)"));
  }
  return open(*head);
}

WireResult<bool> CborReader::has_next(Container& container) {
  if (container.indefinite) {
    if (pos_ >= data_.size()) return std::unexpected(end_of_input());
    if (data_[pos_] == 0xFF) {
      ++pos_;
      container.indefinite = false;
      container.remaining = 0;
      return false;
    }
    return true;
  }
  if (container.remaining == 0) return false;
  --container.remaining;
  return true;
}

WireResult<void> CborReader::finish(Container& container) {
  for (;;) {
    auto more = has_next(container);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    if (auto s = skip(); !s) return s;
  }
  --depth_;
  return {};
}

WireResult<void> CborReader::skip_string_chunks(const Head& head) {
  for (;;) {
    if (pos_ >= data_.size()) return std::unexpected(end_of_input());
    if (data_[pos_] == 0xFF) {
      ++pos_;
      return {};
    }
    auto chunk = read_head();
    if (!chunk) return std::unexpected(std::move(chunk.error()));
    if (chunk->major != head.major || chunk->info > 27) {
      return std::unexpected(
          shape(chunk->position, "a chunk of an indefinite-length string is not a string"));
    }
    if (chunk->argument > data_.size() - pos_) return std::unexpected(end_of_input());
    pos_ += static_cast<std::size_t>(chunk->argument);
  }
}

WireResult<void> CborReader::skip() {
  auto head = read_head();
  if (!head) return std::unexpected(std::move(head.error()));
  const bool reserved = head->info >= 28 && head->info <= 30;
  if (reserved) return std::unexpected(wrong_type(head->position, "expected a CBOR item"));
  switch (head->major) {
    case 0:
    case 1:
      if (head->indefinite()) {
        return std::unexpected(wrong_type(head->position, "expected a CBOR item"));
      }
      return {};
    case 2:
    case 3:
      if (head->indefinite()) return skip_string_chunks(*head);
      if (head->argument > data_.size() - pos_) return std::unexpected(end_of_input());
      pos_ += static_cast<std::size_t>(head->argument);
      return {};
    case 4:
    case 5: {
      auto container = open(*head);
      if (!container) return std::unexpected(std::move(container.error()));
      const int per_entry = head->major == 5 ? 2 : 1;
      for (;;) {
        auto more = has_next(*container);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        for (int i = 0; i < per_entry; ++i) {
          if (auto s = skip(); !s) return s;
        }
      }
      --depth_;
      return {};
    }
    case 6: {
      if (head->indefinite()) {
        return std::unexpected(wrong_type(head->position, "expected a CBOR item"));
      }
      // A chain of tags nests like arrays do, so it counts against the limit.
      auto container = open(*head);
      if (!container) return std::unexpected(std::move(container.error()));
      auto s = skip();
      --depth_;
      return s;
    }
    default:
      if (head->indefinite()) return std::unexpected(shape(head->position, "unexpected break"));
      return {};
  }
}

}  // namespace velkaro::core::protocol
