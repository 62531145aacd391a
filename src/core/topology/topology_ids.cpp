#include "core/topology/topology_ids.hpp"

#include <optional>

#include "runtime/fnv1a.hpp"

namespace velkaro::core {
namespace {

constexpr std::string_view kMachinePrefix = "machine-";

// An optional plus sign, then one or more digits and nothing else, within
// 64 unsigned bits.
std::optional<std::uint64_t> decimal_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::uint64_t text_id_hash(std::string_view text) { return runtime::nonzero_fnv1a_64(text); }

MachineId resolve_machine_id(std::string_view text, const KnownMachineIds& known) {
  if (text == "local") return kLocalMachine;
  if (text.starts_with(kMachinePrefix)) {
    if (auto number = decimal_u64(text.substr(kMachinePrefix.size()))) return *number;
  }
  if (auto it = known.find(std::string(text)); it != known.end()) return it->second;
  return text_id_hash(text);
}

EdgeSide edge_side_from_name(std::string_view name) {
  if (name == "left") return EdgeSide::Left;
  if (name == "right") return EdgeSide::Right;
  if (name == "bottom") return EdgeSide::Bottom;
  return EdgeSide::Top;
}

std::string_view edge_name(EdgeSide side) {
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

}  // namespace velkaro::core
