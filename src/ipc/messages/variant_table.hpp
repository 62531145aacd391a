#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ipc/json/errors.hpp"
#include "ipc/json/record.hpp"
#include "ipc/json/value.hpp"
#include "ipc/json/value_read.hpp"
#include "ipc/json/writer.hpp"
#include "runtime/result.hpp"

// The machinery shared by the three tagged unions of the control messages
// (requests, responses, events). Each alternative is a struct with its JSON
// tag (`kTag`) and one of three shapes:
//   - a unit variant: no fields, any further members are ignored;
//   - a struct variant: fields of its own, described by a RecordTraits table;
//   - a record carrier: a `record` member whose fields stand in the message
//     object itself (marked with `kCarriesRecord`).
namespace velkaro::ipc::messages {

template <typename A>
concept CarriesRecord = requires {
  A::kCarriesRecord;
};

template <typename A>
concept StructVariant = json::Record<A> && !CarriesRecord<A>;

// Tags of the alternatives of a variant, in declaration order.
template <typename V>
constexpr auto variant_tags() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{std::variant_alternative_t<I, V>::kTag...};
  }
  (std::make_index_sequence<std::variant_size_v<V>>());
}

// Whether every alternative's own tag equals the tag table at its position.
template <typename V, std::size_t N>
constexpr bool tags_match(const std::array<std::string_view, N>& table) {
  constexpr auto kOwn = variant_tags<V>();
  if (kOwn.size() != N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (kOwn[i] != table[i]) return false;
  }
  return true;
}

// The position a tag names. A tag is a string equal to one of the tags (case
// counts, nothing trimmed), or the position as a non-negative integer.
template <std::size_t N>
Result<std::size_t> match_tag(const json::Value& v, const std::array<std::string_view, N>& tags) {
  if (v.kind() == json::Value::Kind::kString) {
    const std::string& text = v.as_string();
    for (std::size_t i = 0; i < N; ++i) {
      if (tags[i] == text) return i;
    }
    return fail(json::unknown_variant(text, tags));
  }
  if (v.kind() == json::Value::Kind::kUnsigned) {
    if (v.as_unsigned() < N) return static_cast<std::size_t>(v.as_unsigned());
    std::string expected = "variant index 0 <= i < " + std::to_string(N);
    return fail(json::invalid_value(json::Found::unsigned_integer(v.as_unsigned()), expected));
  }
  return fail(json::invalid_type(json::Found::of(v), "variant identifier"));
}

// Reads alternative I of V from the members (an object) or elements (an
// array) left after the tags.
template <typename V, std::size_t I>
Result<V> read_alternative(const json::Value& rest) {
  using A = std::variant_alternative_t<I, V>;
  if constexpr (CarriesRecord<A>) {
    auto record = json::read_record<decltype(A::record)>(rest);
    if (!record) return std::unexpected(std::move(record.error()));
    return V(std::in_place_index<I>, A{std::move(*record)});
  } else if constexpr (json::Record<A>) {
    auto fields = json::read_record<A>(rest);
    if (!fields) return std::unexpected(std::move(fields.error()));
    return V(std::in_place_index<I>, std::move(*fields));
  } else {
    if (rest.kind() == json::Value::Kind::kArray && !rest.as_array().empty()) {
      return fail(json::invalid_length_sequence(rest.as_array().size(), 0));
    }
    return V(std::in_place_index<I>, A{});
  }
}

template <typename V>
Result<V> read_alternative_at(std::size_t index, const json::Value& rest) {
  using Reader = Result<V> (*)(const json::Value&);
  static constexpr auto kReaders = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Reader, sizeof...(I)>{&read_alternative<V, I>...};
  }
  (std::make_index_sequence<std::variant_size_v<V>>());
  return kReaders[index](rest);
}

// Reads a request, response or event from the members of its message other
// than `kind` (object form), or from the elements after the kind (array
// form). The tag is matched as soon as it is met, so its errors come before
// any field's; a missing tag is only known after the last member.
template <typename V>
Result<V> read_tagged(json::Value content) {
  static constexpr auto kTags = variant_tags<V>();
  if (content.kind() == json::Value::Kind::kArray) {
    auto& elements = content.as_array();
    if (elements.empty()) return fail(json::missing_field("type"));
    auto index = match_tag(elements.front(), kTags);
    if (!index) return std::unexpected(std::move(index.error()));
    json::Value::Array rest(std::make_move_iterator(elements.begin() + 1),
                            std::make_move_iterator(elements.end()));
    return read_alternative_at<V>(*index, json::Value::array(std::move(rest)));
  }
  auto& members = content.as_object();
  std::optional<std::size_t> index;
  json::Value::Object rest;
  rest.reserve(json::cautious_reserve(members.size(), 64));
  for (json::Member& m : members) {
    if (m.key == "type") {
      if (index) return fail(json::duplicate_field("type"));
      auto matched = match_tag(m.value, kTags);
      if (!matched) return std::unexpected(std::move(matched.error()));
      index = *matched;
      continue;
    }
    rest.push_back(std::move(m));
  }
  if (!index) return fail(json::missing_field("type"));
  return read_alternative_at<V>(*index, json::Value::object(std::move(rest)));
}

// Writes `{"kind":<kind>,"type":<tag>,<fields>}`.
template <typename V>
void write_tagged(json::Writer& w, std::string_view kind, const V& value) {
  w.begin_object();
  w.key("kind");
  w.string(kind);
  std::visit(
      [&](const auto& alt) {
        using A = std::remove_cvref_t<decltype(alt)>;
        w.key("type");
        w.string(A::kTag);
        if constexpr (CarriesRecord<A>) {
          json::write_record_members(w, alt.record);
        } else if constexpr (json::Record<A>) {
          json::write_record_members(w, alt);
        }
      },
      value);
  w.end_object();
}

}  // namespace velkaro::ipc::messages
