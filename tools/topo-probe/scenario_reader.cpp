#include "scenario_reader.hpp"

#include <charconv>
#include <limits>
#include <optional>
#include <system_error>

namespace velkaro::tools {
namespace {

using core::EdgeSide;

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

template <typename Int>
Result<Int> parse_int(std::string_view word, std::string_view what) {
  Int value{};
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return fail(std::string(what) + " " + std::string(word) + " is out of range");
  }
  if (ec != std::errc() || end != word.data() + word.size()) {
    return fail(std::string(what) + " " + std::string(word) + " is not a whole number");
  }
  return value;
}

Result<double> parse_double(std::string_view word, std::string_view what) {
  double value = 0.0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size()) {
    return fail(std::string(what) + " " + std::string(word) + " is not a number");
  }
  return value;
}

std::optional<EdgeSide> parse_side(std::string_view word) {
  if (word == "top") return EdgeSide::Top;
  if (word == "bottom") return EdgeSide::Bottom;
  if (word == "left") return EdgeSide::Left;
  if (word == "right") return EdgeSide::Right;
  return std::nullopt;
}

// "<id>.<side>"
Result<std::pair<core::MonitorId, EdgeSide>> parse_edge(std::string_view word) {
  auto dot = word.find('.');
  if (dot == std::string_view::npos) {
    return fail("edge " + std::string(word) + " is not <id>.<side>");
  }
  auto id = parse_int<std::uint64_t>(word.substr(0, dot), "display id");
  if (!id) return std::unexpected(id.error());
  auto side = parse_side(word.substr(dot + 1));
  if (!side)
    return fail("side " + std::string(word.substr(dot + 1)) + " is not top, bottom, left or right");
  return std::pair{core::MonitorId{*id}, *side};
}

// Splits "key=value"; the value is empty when there is no '='.
std::pair<std::string_view, std::string_view> split_option(std::string_view word) {
  auto eq = word.find('=');
  if (eq == std::string_view::npos) return {word, {}};
  return {word.substr(0, eq), word.substr(eq + 1)};
}

Result<ScenarioCommand> read_display(const std::vector<std::string_view>& w) {
  if (w.size() < 2) return fail("display needs an id");
  auto id = parse_int<std::uint64_t>(w[1], "display id");
  if (!id) return std::unexpected(id.error());
  core::Monitor m;
  m.id = core::MonitorId{*id};
  m.name = "display " + std::string(w[1]);
  for (std::size_t i = 2; i < w.size(); ++i) {
    auto [key, value] = split_option(w[i]);
    Result<void> ok;
    auto set = [&](auto& field, auto parsed) {
      if (!parsed) {
        ok = std::unexpected(parsed.error());
      } else {
        field = *parsed;
      }
    };
    if (key == "machine") {
      set(m.machine_id, parse_int<std::uint64_t>(value, "machine"));
    } else if (key == "x") {
      set(m.x, parse_int<std::int32_t>(value, "x"));
    } else if (key == "y") {
      set(m.y, parse_int<std::int32_t>(value, "y"));
    } else if (key == "width") {
      set(m.width, parse_int<std::uint32_t>(value, "width"));
    } else if (key == "height") {
      set(m.height, parse_int<std::uint32_t>(value, "height"));
    } else if (key == "scale") {
      set(m.scale, parse_double(value, "scale"));
    } else if (key == "name") {
      m.name = std::string(value);
    } else {
      return fail("unknown display field " + std::string(w[i]));
    }
    if (!ok) return std::unexpected(ok.error());
  }
  return m;
}

Result<ScenarioCommand> read_link(const std::vector<std::string_view>& w) {
  if (w.size() < 3) return fail("link needs a source and a target edge");
  auto from = parse_edge(w[1]);
  if (!from) return std::unexpected(from.error());
  auto to = parse_edge(w[2]);
  if (!to) return std::unexpected(to.error());
  LinkCommand link{from->first, from->second, core::Portal{to->first, to->second, 0.0, 1.0}};
  for (std::size_t i = 3; i < w.size(); ++i) {
    auto [key, value] = split_option(w[i]);
    double* field = key == "offset"   ? &link.portal.offset
                    : key == "length" ? &link.portal.length
                                      : nullptr;
    if (field == nullptr) return fail("unknown link field " + std::string(w[i]));
    auto parsed = parse_double(value, key);
    if (!parsed) return std::unexpected(parsed.error());
    *field = *parsed;
  }
  return link;
}

Result<ScenarioCommand> read_point_query(const std::vector<std::string_view>& w,
                                         PointQuery::Kind kind) {
  if (w.size() != 4) return fail(std::string(w[0]) + " needs a machine, x and y");
  auto machine = parse_int<std::uint64_t>(w[1], "machine");
  if (!machine) return std::unexpected(machine.error());
  auto x = parse_int<std::int32_t>(w[2], "x");
  if (!x) return std::unexpected(x.error());
  auto y = parse_int<std::int32_t>(w[3], "y");
  if (!y) return std::unexpected(y.error());
  return PointQuery{kind, *machine, *x, *y};
}

Result<ScenarioCommand> read_command(const std::vector<std::string_view>& w) {
  const std::string_view verb = w[0];
  if (verb == "display") return read_display(w);
  if (verb == "link") return read_link(w);
  if (verb == "cursor" || verb == "move") {
    const bool move = verb == "move";
    const bool confined = move && w.size() == 4 && w[3] == "confined";
    if (w.size() != 3 && !confined) {
      return fail(move ? "move needs dx and dy, then optionally confined" : "cursor needs x and y");
    }
    auto a = parse_int<std::int32_t>(w[1], move ? "dx" : "x");
    if (!a) return std::unexpected(a.error());
    auto b = parse_int<std::int32_t>(w[2], move ? "dy" : "y");
    if (!b) return std::unexpected(b.error());
    if (move) return MoveCommand{*a, *b, confined};
    return CursorCommand{*a, *b};
  }
  if (verb == "active" || verb == "segments") {
    if (w.size() != 2) return fail(std::string(verb) + " needs a machine");
    auto machine = parse_int<std::uint64_t>(w[1], "machine");
    if (!machine) return std::unexpected(machine.error());
    if (verb == "active") return ActiveCommand{*machine};
    return SegmentsCommand{*machine};
  }
  if (verb == "nearest") return read_point_query(w, PointQuery::Kind::kNearest);
  if (verb == "relative") return read_point_query(w, PointQuery::Kind::kRelative);
  if (verb == "place") return read_point_query(w, PointQuery::Kind::kPlace);
  return fail("unknown command " + std::string(verb));
}

}  // namespace

std::string_view edge_side_name(EdgeSide side) {
  switch (side) {
    case EdgeSide::Top:
      return "top";
    case EdgeSide::Bottom:
      return "bottom";
    case EdgeSide::Left:
      return "left";
    case EdgeSide::Right:
      break;
  }
  return "right";
}

Result<std::vector<ScenarioCommand>> read_scenario(std::string_view text) {
  std::vector<ScenarioCommand> commands;
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    auto words = split_words(line);
    if (words.empty()) continue;
    auto command = read_command(words);
    if (!command)
      return fail("line " + std::to_string(line_number) + ": " + command.error().text());
    commands.push_back(std::move(*command));
  }
  return commands;
}

}  // namespace velkaro::tools
