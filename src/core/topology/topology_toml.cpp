#include "core/topology/topology_toml.hpp"

#include "core/topology/toml_library.hpp"
#include "core/topology/toml_prescan.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "runtime/logging.hpp"
#include "runtime/utf8.hpp"

namespace velkaro::core {
namespace {

// What went wrong, in the reader's words; empty means nothing did.
using Fault = std::optional<std::string>;

template <typename T>
using Read = std::expected<T, std::string>;

std::string at(const toml::source_region& where) {
  if (where.begin.line == 0) return {};
  return " at line " + std::to_string(where.begin.line) + " column " +
         std::to_string(where.begin.column);
}

std::string_view type_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a float";
    case toml::node_type::boolean:
      return "a boolean";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time:
      return "a date or time";
    case toml::node_type::none:
      break;
  }
  return "nothing";
}

std::string invalid_type(const toml::node& node, std::string_view expected) {
  return "invalid type: " + std::string(type_name(node)) + ", expected " + std::string(expected) +
         at(node.source());
}

// A table's entries in the order in which the document writes them (the
// table itself keeps them sorted by key).
std::vector<std::pair<const toml::key*, const toml::node*>> in_document_order(
    const toml::table& table) {
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  for (auto&& [key, node] : table) entries.emplace_back(&key, &node);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.first->source().begin;
    const auto& pb = b.first->source().begin;
    return std::pair(pa.line, pa.column) < std::pair(pb.line, pb.column);
  });
  return entries;
}

Read<std::int64_t> integer(const toml::node& node, std::string_view field, std::int64_t lo,
                           std::int64_t hi) {
  const auto* v = node.as_integer();
  if (v == nullptr)
    return std::unexpected(invalid_type(node, "an integer for `" + std::string(field) + "`"));
  const std::int64_t value = v->get();
  if (value < lo || value > hi) {
    return std::unexpected("invalid value: integer `" + std::to_string(value) + "` for `" +
                           std::string(field) + "`, expected " + std::to_string(lo) + " to " +
                           std::to_string(hi) + at(node.source()));
  }
  return value;
}

Read<double> number(const toml::node& node, std::string_view field) {
  if (const auto* f = node.as_floating_point()) return f->get();
  if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
  return std::unexpected(invalid_type(node, "a number for `" + std::string(field) + "`"));
}

Read<std::string> text(const toml::node& node, std::string_view field) {
  if (const auto* s = node.as_string()) return s->get();
  return std::unexpected(invalid_type(node, "a string for `" + std::string(field) + "`"));
}

constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinI32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMaxI32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// One field of a record: its name and how its value is read.
struct Field {
  std::string_view name;
  std::function<Fault(const toml::node&)> read;
};

// A record as a table (fields by name, other keys skipped, the first field
// not given reported) or as an array of its values in field order.
Fault read_record(const toml::node& node, std::string_view record,
                  const std::vector<Field>& fields) {
  if (const auto* table = node.as_table()) {
    std::vector<bool> given(fields.size(), false);
    for (const auto& [key, value] : in_document_order(*table)) {
      const std::string_view name = key->str();
      auto field = std::find_if(fields.begin(), fields.end(),
                                [name](const Field& f) { return f.name == name; });
      if (field == fields.end()) continue;
      if (auto fault = field->read(*value)) return fault;
      given[static_cast<std::size_t>(field - fields.begin())] = true;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!given[i]) {
        return "missing field `" + std::string(fields[i].name) + "` in " + std::string(record) +
               at(node.source());
      }
    }
    return std::nullopt;
  }
  if (const auto* array = node.as_array()) {
    if (array->size() < fields.size()) {
      return "invalid length " + std::to_string(array->size()) + ", expected " +
             std::string(record) + " with " + std::to_string(fields.size()) + " elements" +
             at(node.source());
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (auto fault = fields[i].read(*array->get(i))) return fault;
    }
    return std::nullopt;
  }
  return invalid_type(node, std::string(record));
}

bool is_empty_unit(const toml::node& node) {
  if (const auto* t = node.as_table()) return t->empty();
  if (const auto* a = node.as_array()) return a->empty();
  return false;
}

// A choice written as the name of the alternative, or as a table with
// exactly one entry whose key is that name. Gives the name and, for the
// table form, the entry's value.
Read<std::pair<std::string, const toml::node*>> variant_of(const toml::node& node,
                                                           std::string_view what) {
  if (const auto* s = node.as_string()) return std::pair(s->get(), nullptr);
  const auto* table = node.as_table();
  if (table == nullptr) return std::unexpected(invalid_type(node, std::string(what)));
  if (table->size() != 1) {
    return std::unexpected("invalid value: a table with " + std::to_string(table->size()) +
                           " entries, expected " + std::string(what) +
                           " as a table with exactly one entry" + at(node.source()));
  }
  auto entry = table->begin();
  return std::pair(std::string(entry->first.str()), &entry->second);
}

std::string unknown_variant(std::string_view name, std::string_view expected,
                            const toml::node& node) {
  return "unknown variant `" + std::string(name) + "`, expected " + std::string(expected) +
         at(node.source());
}

Read<EdgeSide> edge_side(const toml::node& node) {
  auto choice = variant_of(node, "an edge side");
  if (!choice) return std::unexpected(std::move(choice.error()));
  const auto& [name, inner] = *choice;
  static constexpr std::pair<std::string_view, EdgeSide> kSides[] = {{"Top", EdgeSide::Top},
                                                                     {"Bottom", EdgeSide::Bottom},
                                                                     {"Left", EdgeSide::Left},
                                                                     {"Right", EdgeSide::Right}};
  for (const auto& [text, side] : kSides) {
    if (name != text) continue;
    if (inner != nullptr && !is_empty_unit(*inner)) {
      return std::unexpected(invalid_type(*inner, "an empty table for `" + name + "`"));
    }
    return side;
  }
  return std::unexpected(unknown_variant(name, "one of `Top`, `Bottom`, `Left`, `Right`", node));
}

Read<Portal> portal(const toml::node& node) {
  Portal p;
  const std::vector<Field> fields = {
      {"target_monitor",
       [&](const toml::node& n) -> Fault {
         auto v = integer(n, "target_monitor", 0, kMaxI64);
         if (!v) return v.error();
         p.target_monitor = MonitorId{static_cast<std::uint64_t>(*v)};
         return std::nullopt;
       }},
      {"target_edge",
       [&](const toml::node& n) -> Fault {
         auto v = edge_side(n);
         if (!v) return v.error();
         p.target_edge = *v;
         return std::nullopt;
       }},
      {"offset",
       [&](const toml::node& n) -> Fault {
         auto v = number(n, "offset");
         if (!v) return v.error();
         p.offset = *v;
         return std::nullopt;
       }},
      {"length",
       [&](const toml::node& n) -> Fault {
         auto v = number(n, "length");
         if (!v) return v.error();
         p.length = *v;
         return std::nullopt;
       }},
  };
  if (auto fault = read_record(node, "struct Portal", fields)) return std::unexpected(*fault);
  return p;
}

Read<Edge> edge(const toml::node& node) {
  auto choice = variant_of(node, "an edge");
  if (!choice) return std::unexpected(std::move(choice.error()));
  const auto& [name, inner] = *choice;
  if (name == "Boundary") {
    if (inner != nullptr && !is_empty_unit(*inner)) {
      return std::unexpected(invalid_type(*inner, "an empty table for `Boundary`"));
    }
    return Edge{Boundary{}};
  }
  if (name == "Portal") {
    if (inner == nullptr) {
      return std::unexpected(
          "invalid type: unit variant `Portal`, expected a table holding the link" +
          at(node.source()));
    }
    auto p = portal(*inner);
    if (!p) return std::unexpected(std::move(p.error()));
    return Edge{*p};
  }
  return std::unexpected(unknown_variant(name, "`Boundary` or `Portal`", node));
}

Read<MonitorEdges> monitor_edges(const toml::node& node) {
  MonitorEdges edges;
  auto side = [&](std::string_view name, Edge& out) {
    return Field{name, [&out](const toml::node& n) -> Fault {
                   auto v = edge(n);
                   if (!v) return v.error();
                   out = *v;
                   return std::nullopt;
                 }};
  };
  const std::vector<Field> fields = {side("top", edges.top), side("bottom", edges.bottom),
                                     side("left", edges.left), side("right", edges.right)};
  if (auto fault = read_record(node, "struct MonitorEdges", fields)) return std::unexpected(*fault);
  return edges;
}

Field integer_field(std::string_view name, std::int64_t lo, std::int64_t hi,
                    std::function<void(std::int64_t)> store) {
  return Field{name, [name, lo, hi, store = std::move(store)](const toml::node& n) -> Fault {
                 auto v = integer(n, name, lo, hi);
                 if (!v) return v.error();
                 store(*v);
                 return std::nullopt;
               }};
}

Read<Monitor> monitor(const toml::node& node) {
  Monitor m;
  const std::vector<Field> fields = {
      integer_field("id", 0, kMaxI64,
                    [&](std::int64_t v) { m.id = MonitorId{static_cast<std::uint64_t>(v)}; }),
      integer_field("machine_id", 0, kMaxI64,
                    [&](std::int64_t v) { m.machine_id = static_cast<MachineId>(v); }),
      {"name",
       [&](const toml::node& n) -> Fault {
         auto v = text(n, "name");
         if (!v) return v.error();
         m.name = std::move(*v);
         return std::nullopt;
       }},
      integer_field("x", kMinI32, kMaxI32,
                    [&](std::int64_t v) { m.x = static_cast<std::int32_t>(v); }),
      integer_field("y", kMinI32, kMaxI32,
                    [&](std::int64_t v) { m.y = static_cast<std::int32_t>(v); }),
      integer_field("width", 0, kMaxU32,
                    [&](std::int64_t v) { m.width = static_cast<std::uint32_t>(v); }),
      integer_field("height", 0, kMaxU32,
                    [&](std::int64_t v) { m.height = static_cast<std::uint32_t>(v); }),
      {"scale",
       [&](const toml::node& n) -> Fault {
         auto v = number(n, "scale");
         if (!v) return v.error();
         m.scale = *v;
         return std::nullopt;
       }},
      {"edges",
       [&](const toml::node& n) -> Fault {
         auto v = monitor_edges(n);
         if (!v) return v.error();
         m.edges = *v;
         return std::nullopt;
       }},
  };
  if (auto fault = read_record(node, "struct Monitor", fields)) return std::unexpected(*fault);
  return m;
}

// An entry key of `monitors`: the display's number in decimal.
Read<MonitorId> monitor_key(const toml::key& key) {
  const std::string_view s = key.str();
  std::uint64_t value = 0;
  bool ok = !s.empty();
  for (char c : s) {
    if (c < '0' || c > '9' || value > (UINT64_MAX - static_cast<unsigned>(c - '0')) / 10) {
      ok = false;
      break;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (!ok) {
    return std::unexpected("invalid display key `" + std::string(s) +
                           "`, expected the display's number" + at(key.source()));
  }
  return MonitorId{value};
}

Fault read_monitors(const toml::node& node, Topology& topology) {
  const auto* table = node.as_table();
  if (table == nullptr) return invalid_type(node, "a table of displays for `monitors`");
  for (const auto& [key, value] : in_document_order(*table)) {
    auto id = monitor_key(*key);
    if (!id) return id.error();
    auto m = monitor(*value);
    if (!m) return m.error();
    // Later entries for the same display replace earlier ones.
    topology.monitors.insert_or_assign(*id, std::move(*m));
  }
  return std::nullopt;
}

bool valid_utf8(std::string_view s) { return runtime::is_valid_utf8(s); }

CoreError parse_fault(std::string description) {
  return CoreError::config("Failed to parse config: " + description);
}

}  // namespace

std::expected<Topology, CoreError> parse_topology_toml(std::string_view document) {
  if (!valid_utf8(document))
    return std::unexpected(CoreError::io("stream did not contain valid UTF-8"));
  if (auto unsafe = unsafe_for_the_reader(document)) return std::unexpected(parse_fault(*unsafe));
  toml::parse_result parsed = toml::parse(document);
  if (!parsed) {
    const auto& error = parsed.error();
    return std::unexpected(parse_fault(std::string(error.description()) + at(error.source())));
  }
  const toml::table& root = parsed.table();

  Topology topology;
  const std::vector<Field> fields = {
      {"monitors", [&](const toml::node& n) { return read_monitors(n, topology); }},
      integer_field("active_machine", 0, kMaxI64,
                    [&](std::int64_t v) { topology.active_machine = static_cast<MachineId>(v); }),
      integer_field("cursor_x", kMinI32, kMaxI32,
                    [&](std::int64_t v) { topology.cursor_x = static_cast<std::int32_t>(v); }),
      integer_field("cursor_y", kMinI32, kMaxI32,
                    [&](std::int64_t v) { topology.cursor_y = static_cast<std::int32_t>(v); }),
  };
  if (auto fault = read_record(root, "struct Topology", fields)) {
    return std::unexpected(parse_fault(std::move(*fault)));
  }
  for (auto& [id, m] : topology.monitors) {
    if (std::isfinite(m.scale)) continue;
    runtime::make_module_logger("velkaro_daemon::topology")
        ->debug("Display {} in topology.toml has a scale that is not a number; using 1.0",
                id.value);
    m.scale = 1.0;
  }
  return topology;
}

}  // namespace velkaro::core
