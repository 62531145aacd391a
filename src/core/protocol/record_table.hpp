#pragma once

// Peer records described once, as a table of fields, from which both the
// CBOR codec (record_codec.cpp) and the diagnostic text (message_text.cpp)
// are made:
//
//   template <> struct RecordTraits<NoticeMessage> {
//     static constexpr std::string_view kName = "NoticeMessage";
//     static constexpr auto kFields = std::tuple{required("title", &NoticeMessage::title),
//                                                required("body", &NoticeMessage::body)};
//   };
//
// A field's position in the table is its key on the wire. A required field
// must be present when decoding; an optional one (a std::optional member) is
// left out of the encoding when absent, and a null or an unknown enumeration
// variant in its place decodes as absent. The wire form of a value follows
// from its type (integers of their width, texts, doubles, lists, records and
// variants with tables of their own), except where the table names it:
// `bytes` for a byte string rather than a list of numbers, `machine` for a
// machine id (an u64 that reads as "MachineId(7)"), `scale` for a display
// scale that decodes as 1.0 when it is not finite.
//
// A std::variant of records is an enumeration: VariantTraits names it, and
// each alternative's RecordTraits::kName names the alternative ("KeyDown"),
// with the variant index on the wire being the alternative's index.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velkaro::core::protocol {

enum class FieldKind : std::uint8_t { kRequired, kOptional };

// How a field's value travels, where its type alone does not say it.
enum class FieldForm : std::uint8_t { kByType, kBytes, kMachine, kScale };

template <typename R, typename T, FieldKind K, FieldForm F = FieldForm::kByType>
struct Field {
  std::string_view name;
  T R::*member;
  using Record = R;
  using Type = T;
  static constexpr FieldKind kKind = K;
  static constexpr FieldForm kForm = F;
};

template <typename R, typename T>
constexpr auto required(std::string_view name, T R::*member) {
  return Field<R, T, FieldKind::kRequired>{name, member};
}
template <typename R, typename T>
constexpr auto optional(std::string_view name, std::optional<T> R::*member) {
  return Field<R, std::optional<T>, FieldKind::kOptional>{name, member};
}
template <typename R>
constexpr auto bytes(std::string_view name, std::vector<std::uint8_t> R::*member) {
  return Field<R, std::vector<std::uint8_t>, FieldKind::kRequired, FieldForm::kBytes>{name, member};
}
template <typename R>
constexpr auto optional_bytes(std::string_view name,
                              std::optional<std::vector<std::uint8_t>> R::*member) {
  return Field<R, std::optional<std::vector<std::uint8_t>>, FieldKind::kOptional,
               FieldForm::kBytes>{name, member};
}
template <typename R>
constexpr auto machine(std::string_view name, std::uint64_t R::*member) {
  return Field<R, std::uint64_t, FieldKind::kRequired, FieldForm::kMachine>{name, member};
}
template <typename R>
constexpr auto scale(std::string_view name, double R::*member) {
  return Field<R, double, FieldKind::kRequired, FieldForm::kScale>{name, member};
}

// The type and form of a table entry `f`.
template <typename Fd>
using FieldOf = std::remove_cvref_t<Fd>;

// Specialised for each record: kName and kFields (a tuple of Field).
template <typename R>
struct RecordTraits;

// Specialised for each enumeration of records: kName, such as "InputEvent".
template <typename V>
struct VariantTraits;

template <typename R>
concept TableRecord = requires {
  RecordTraits<R>::kFields;
};

template <typename V>
concept TableVariant = requires {
  VariantTraits<V>::kName;
};

template <typename R>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(RecordTraits<R>::kFields)>>;
}

template <typename R, typename F>
constexpr void for_each_field(F&& f) {
  std::apply([&](const auto&... field) { (f(field), ...); }, RecordTraits<R>::kFields);
}

// Calls f(field, index) for each field, with the index as a constant.
template <typename R, typename F>
constexpr void for_each_indexed_field(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::get<I>(RecordTraits<R>::kFields), std::integral_constant<std::size_t, I>{}), ...);
  }
  (std::make_index_sequence<field_count<R>()>());
}

}  // namespace velkaro::core::protocol
