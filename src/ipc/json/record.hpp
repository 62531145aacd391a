#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ipc/json/errors.hpp"
#include "ipc/json/text_reader.hpp"
#include "ipc/json/value.hpp"
#include "ipc/json/value_read.hpp"
#include "ipc/json/writer.hpp"
#include "runtime/result.hpp"

// Records described once, as a table of fields, and read and written from
// that table:
//
//   struct AppInfo { std::string id; std::string name; };
//   template <> struct RecordTraits<AppInfo> {
//     static constexpr std::string_view kExpected = "struct AppInfo";
//     static constexpr auto kFields = std::tuple{required("id", &AppInfo::id),
//                                                required("name", &AppInfo::name)};
//   };
//
// The same table drives reading from a value tree (`read_record`), reading
// straight from the text (`read_record_text`), the array form of both, and the
// writer (`write_record`, or `write_record_members` for members that stand in
// an enclosing object). Field types are those with a `Codec`: bool,
// std::string, u16/u32/u64/i32, double, std::vector<X>, std::optional<X>, and
// records and enumerations that define one.
//
// Reading an object: members in document order; a key that names no field is
// skipped with its value; a field's key met twice fails with "duplicate field"
// before its value is looked at; each value is read by its field's type; at
// the end the first required field without a key fails with "missing field".
// Defaulted fields keep the value they have in a default-constructed record.
//
// Reading an array: elements are the fields in order; when the array ends
// early, defaulted fields (and optional ones marked `kNoneWhenShort`) keep
// their defaults and any other field fails with "invalid length"; a surplus
// element fails too.
namespace velkaro::ipc::json {

enum class FieldKind : std::uint8_t { kRequired, kDefaulted, kOptional };
// When the writer leaves a member out.
enum class Omit : std::uint8_t { kNever, kWhenNone, kWhenFalse };
// Whether an optional field takes none when an array form ends before it.
enum class ShortArray : std::uint8_t { kFails, kNoneWhenShort };

template <typename T>
struct Codec;

// `C` reads and writes the field's value; by default the codec of its type.
// A record whose file has stricter or looser rules than the control protocol
// names a codec of its own (`defaulted_with`).
template <typename R, typename T, typename C = Codec<T>>
struct Field {
  std::string_view name;
  T R::*member;
  FieldKind kind;
  ShortArray short_array = ShortArray::kFails;
  Omit omit = Omit::kNever;
  using Type = T;
  using FieldCodec = C;
};

template <typename R, typename T>
constexpr Field<R, T> required(std::string_view name, T R::*member) {
  return {name, member, FieldKind::kRequired};
}
template <typename R, typename T>
constexpr Field<R, T> defaulted(std::string_view name, T R::*member, Omit omit = Omit::kNever) {
  return {name, member, FieldKind::kDefaulted, ShortArray::kNoneWhenShort, omit};
}
template <typename C, typename R, typename T>
constexpr Field<R, T, C> defaulted_with(std::string_view name, T R::*member) {
  return {name, member, FieldKind::kDefaulted, ShortArray::kNoneWhenShort, Omit::kNever};
}
template <typename R, typename T>
constexpr Field<R, T> optional(std::string_view name, T R::*member,
                               ShortArray short_array = ShortArray::kFails,
                               Omit omit = Omit::kNever) {
  return {name, member, FieldKind::kOptional, short_array, omit};
}

// Specialised for each record: kExpected (the type's text in errors, such as
// "struct AppInfo") and kFields (a tuple of Field). A record may also set
// `kSurplusElementError` true: then in direct reading an array form with more
// elements than fields fails with "invalid length {n}, expected {fields}
// elements in sequence" at the surplus element instead of "trailing
// characters".
template <typename R>
struct RecordTraits;

template <typename R>
concept Record = requires {
  RecordTraits<R>::kFields;
};

template <typename R>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(RecordTraits<R>::kFields)>>;
}

template <typename R>
constexpr auto field_names() {
  return std::apply(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; },
      RecordTraits<R>::kFields);
}

// The field a key names, or -1.
template <typename R>
int field_index(std::string_view key) {
  static constexpr auto kNames = field_names<R>();
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// Calls f(field) for the field at `index`.
template <typename R, typename F>
decltype(auto) with_field(std::size_t index, F&& f) {
  using Ret = decltype(f(std::get<0>(RecordTraits<R>::kFields)));
  return [&]<std::size_t... I>(std::index_sequence<I...>)->Ret {
    Ret result{};
    (void)((index == I ? (result = f(std::get<I>(RecordTraits<R>::kFields)), true) : false) || ...);
    return result;
  }
  (std::make_index_sequence<field_count<R>()>());
}

template <typename R, typename F>
void for_each_field(F&& f) {
  std::apply([&](const auto&... field) { (f(field), ...); }, RecordTraits<R>::kFields);
}

namespace detail {
// Whether a field may be left without a key or element (`short_array` only
// matters for arrays).
template <typename Fd>
constexpr bool may_be_absent_in_array(const Fd& f) {
  return f.kind == FieldKind::kDefaulted || f.short_array == ShortArray::kNoneWhenShort;
}
}  // namespace detail

// Reads a record from a value tree: an object, or an array in field order.
template <Record R>
Result<R> read_record(const Value& v) {
  using Traits = RecordTraits<R>;
  constexpr std::size_t kCount = field_count<R>();
  static_assert(kCount <= 64);
  R record{};
  if (v.kind() == Value::Kind::kObject) {
    std::uint64_t seen = 0;
    for (const Member& m : v.as_object()) {
      int index = field_index<R>(m.key);
      if (index < 0) continue;
      std::uint64_t bit = std::uint64_t{1} << index;
      if (seen & bit) return fail(duplicate_field(field_names<R>()[index]));
      seen |= bit;
      Result<bool> ok = with_field<R>(index, [&](const auto& f) -> Result<bool> {
        using C = typename std::remove_cvref_t<decltype(f)>::FieldCodec;
        auto value = C::from_value(m.value);
        if (!value) return std::unexpected(std::move(value.error()));
        record.*(f.member) = std::move(*value);
        return true;
      });
      if (!ok) return std::unexpected(std::move(ok.error()));
    }
    std::size_t i = 0;
    std::string_view missing;
    for_each_field<R>([&](const auto& f) {
      if (missing.empty() && f.kind == FieldKind::kRequired && !(seen & (std::uint64_t{1} << i))) {
        missing = f.name;
      }
      ++i;
    });
    if (!missing.empty()) return fail(missing_field(missing));
    return record;
  }
  if (v.kind() == Value::Kind::kArray) {
    const auto& elements = v.as_array();
    std::size_t i = 0;
    std::optional<Error> error;
    for_each_field<R>([&](const auto& f) {
      if (error) return;
      using C = typename std::remove_cvref_t<decltype(f)>::FieldCodec;
      if (i < elements.size()) {
        auto value = C::from_value(elements[i]);
        if (!value) {
          error = std::move(value.error());
          return;
        }
        record.*(f.member) = std::move(*value);
      } else if (!detail::may_be_absent_in_array(f)) {
        error = Error(invalid_length_struct(i, Traits::kExpected, kCount));
        return;
      }
      ++i;
    });
    if (error) return fail(std::move(*error));
    if (elements.size() > kCount) return fail(invalid_length_sequence(elements.size(), kCount));
    return record;
  }
  return fail(invalid_type(Found::of(v), Traits::kExpected));
}

// Reads a record straight from the text, with positioned errors.
template <Record R>
Result<R> read_record_text(TextReader& reader) {
  using Traits = RecordTraits<R>;
  constexpr std::size_t kCount = field_count<R>();
  static_assert(kCount <= 64);
  int c = reader.peek();
  if (c == '{') {
    if (auto e = reader.open_container(); !e) return std::unexpected(std::move(e.error()));
    R record{};
    std::uint64_t seen = 0;
    bool first = true;
    std::string scratch;
    for (;;) {
      std::string_view key;
      auto more = reader.next_key(first, scratch, key);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      int index = field_index<R>(key);
      if (index < 0) {
        if (auto e = reader.colon(); !e) return std::unexpected(std::move(e.error()));
        if (auto e = reader.skip_value(); !e) return std::unexpected(std::move(e.error()));
        continue;
      }
      std::uint64_t bit = std::uint64_t{1} << index;
      if (seen & bit) {
        return fail(reader.container_error(duplicate_field(field_names<R>()[index]), '}'));
      }
      seen |= bit;
      if (auto e = reader.colon(); !e) return std::unexpected(std::move(e.error()));
      Result<bool> ok = with_field<R>(index, [&](const auto& f) -> Result<bool> {
        using C = typename std::remove_cvref_t<decltype(f)>::FieldCodec;
        auto value = C::from_text(reader);
        if (!value) return std::unexpected(std::move(value.error()));
        record.*(f.member) = std::move(*value);
        return true;
      });
      if (!ok) return std::unexpected(std::move(ok.error()));
    }
    std::size_t i = 0;
    std::string_view missing;
    for_each_field<R>([&](const auto& f) {
      if (missing.empty() && f.kind == FieldKind::kRequired && !(seen & (std::uint64_t{1} << i))) {
        missing = f.name;
      }
      ++i;
    });
    if (!missing.empty()) return fail(reader.container_error(missing_field(missing), '}'));
    if (auto e = reader.close_object(); !e) return std::unexpected(std::move(e.error()));
    return record;
  }
  if (c == '[') {
    if (auto e = reader.open_container(); !e) return std::unexpected(std::move(e.error()));
    R record{};
    bool first = true;
    std::size_t i = 0;
    std::optional<Error> error;
    for_each_field<R>([&](const auto& f) {
      if (error) return;
      using C = typename std::remove_cvref_t<decltype(f)>::FieldCodec;
      auto more = reader.next_element(first);
      if (!more) {
        error = std::move(more.error());
        return;
      }
      if (*more) {
        auto value = C::from_text(reader);
        if (!value) {
          error = std::move(value.error());
          return;
        }
        record.*(f.member) = std::move(*value);
      } else if (!detail::may_be_absent_in_array(f)) {
        error = reader.container_error(invalid_length_struct(i, Traits::kExpected, kCount), ']');
        return;
      }
      ++i;
    });
    if (error) return fail(std::move(*error));
    if constexpr (requires { Traits::kSurplusElementError; }) {
      if constexpr (Traits::kSurplusElementError) {
        auto more = reader.next_element(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (*more) return fail(reader.error_next(invalid_length_sequence(kCount + 1, kCount)));
      }
    }
    if (auto e = reader.close_array(); !e) return std::unexpected(std::move(e.error()));
    return record;
  }
  return fail(reader.invalid_type_next(Traits::kExpected));
}

// Writes the record's members into the object being written.
template <Record R>
void write_record_members(Writer& w, const R& record) {
  for_each_field<R>([&](const auto& f) {
    using T = typename std::remove_cvref_t<decltype(f)>::Type;
    const T& value = record.*(f.member);
    if constexpr (requires { value.has_value(); }) {
      if (f.omit == Omit::kWhenNone && !value.has_value()) return;
    }
    if constexpr (std::is_same_v<T, bool>) {
      if (f.omit == Omit::kWhenFalse && !value) return;
    }
    w.key(f.name);
    std::remove_cvref_t<decltype(f)>::FieldCodec::write(w, value);
  });
}

template <Record R>
void write_record(Writer& w, const R& record) {
  w.begin_object();
  write_record_members(w, record);
  w.end_object();
}

// Member-wise equality of two records by their tables.
template <Record R>
bool records_equal(const R& a, const R& b) {
  bool equal = true;
  for_each_field<R>([&](const auto& f) {
    using T = typename std::remove_cvref_t<decltype(f)>::Type;
    if constexpr (std::is_same_v<T, double>) {
      equal = equal && std::bit_cast<std::uint64_t>(a.*(f.member)) ==
                           std::bit_cast<std::uint64_t>(b.*(f.member));
    } else {
      equal = equal && a.*(f.member) == b.*(f.member);
    }
  });
  return equal;
}

// ---- Codecs of the field types ----

template <>
struct Codec<bool> {
  static Result<bool> from_value(const Value& v) { return read_bool(v); }
  static Result<bool> from_text(TextReader& r) { return r.read_bool(); }
  static void write(Writer& w, bool b) { w.boolean(b); }
};

template <>
struct Codec<std::string> {
  static Result<std::string> from_value(const Value& v) { return read_string(v); }
  static Result<std::string> from_text(TextReader& r) { return r.read_string(); }
  static void write(Writer& w, const std::string& s) { w.string(s); }
};

template <>
struct Codec<double> {
  static Result<double> from_value(const Value& v) { return read_f64(v); }
  static Result<double> from_text(TextReader& r) { return r.read_f64(); }
  static void write(Writer& w, double d) { w.f64(d); }
};

template <typename Int, const char* kName>
struct IntegerCodec {
  static Result<Int> from_value(const Value& v) { return read_integer<Int>(v, kName); }
  static Result<Int> from_text(TextReader& r) { return r.read_integer<Int>(kName); }
  static void write(Writer& w, Int i) {
    if constexpr (std::is_signed_v<Int>) {
      w.signed_integer(i);
    } else {
      w.unsigned_integer(i);
    }
  }
};

inline constexpr char kU16Name[] = "u16";
inline constexpr char kU32Name[] = "u32";
inline constexpr char kU64Name[] = "u64";
inline constexpr char kI32Name[] = "i32";
template <>
struct Codec<std::uint16_t> : IntegerCodec<std::uint16_t, kU16Name> {};
template <>
struct Codec<std::uint32_t> : IntegerCodec<std::uint32_t, kU32Name> {};
template <>
struct Codec<std::uint64_t> : IntegerCodec<std::uint64_t, kU64Name> {};
template <>
struct Codec<std::int32_t> : IntegerCodec<std::int32_t, kI32Name> {};

template <typename T>
struct Codec<std::vector<T>> {
  static Result<std::vector<T>> from_value(const Value& v) {
    if (v.kind() != Value::Kind::kArray) return fail(invalid_type(Found::of(v), "a sequence"));
    const auto& elements = v.as_array();
    std::vector<T> out;
    out.reserve(cautious_reserve(elements.size(), sizeof(T)));
    for (const auto& e : elements) {
      auto item = Codec<T>::from_value(e);
      if (!item) return std::unexpected(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  }
  static Result<std::vector<T>> from_text(TextReader& r) {
    if (r.peek() != '[') return fail(r.invalid_type_next("a sequence"));
    if (auto e = r.open_container(); !e) return std::unexpected(std::move(e.error()));
    std::vector<T> out;
    bool first = true;
    for (;;) {
      auto more = r.next_element(first);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      auto item = Codec<T>::from_text(r);
      if (!item) return std::unexpected(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    if (auto e = r.close_array(); !e) return std::unexpected(std::move(e.error()));
    return out;
  }
  static void write(Writer& w, const std::vector<T>& list) {
    w.begin_array();
    for (const auto& item : list) Codec<T>::write(w, item);
    w.end_array();
  }
};

template <typename T>
struct Codec<std::optional<T>> {
  static Result<std::optional<T>> from_value(const Value& v) {
    if (v.is_null()) return std::optional<T>();
    auto item = Codec<T>::from_value(v);
    if (!item) return std::unexpected(std::move(item.error()));
    return std::optional<T>(std::move(*item));
  }
  static Result<std::optional<T>> from_text(TextReader& r) {
    auto is_null = r.read_null();
    if (!is_null) return std::unexpected(std::move(is_null.error()));
    if (*is_null) return std::optional<T>();
    auto item = Codec<T>::from_text(r);
    if (!item) return std::unexpected(std::move(item.error()));
    return std::optional<T>(std::move(*item));
  }
  static void write(Writer& w, const std::optional<T>& o) {
    if (o) {
      Codec<T>::write(w, *o);
    } else {
      w.null();
    }
  }
};

template <Record R>
struct Codec<R> {
  static Result<R> from_value(const Value& v) { return read_record<R>(v); }
  static Result<R> from_text(TextReader& r) { return read_record_text<R>(r); }
  static void write(Writer& w, const R& record) { write_record(w, record); }
};

// Reads a whole text as one record, directly.
template <Record R>
Result<R> parse_record_text(std::string_view text) {
  TextReader reader(text);
  auto record = read_record_text<R>(reader);
  if (!record) return record;
  if (auto e = reader.finish(); !e) return std::unexpected(std::move(e.error()));
  return record;
}

}  // namespace velkaro::ipc::json
