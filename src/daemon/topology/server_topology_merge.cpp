#include "daemon/topology/server_topology_merge.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "runtime/fnv1a.hpp"

namespace velkaro::daemon::topology {

namespace {

namespace rec = ipc::records;
using IdMap = std::unordered_map<std::string, std::string>;

// The number after the last "-mon-": an optional "+", then decimal digits
// only, within 64 bits.
std::optional<std::uint64_t> announced_monitor_number(std::string_view id) {
  constexpr std::string_view kMarker = "-mon-";
  const auto at = id.rfind(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view digits = id.substr(at + kMarker.size());
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

void rename(std::string& id, const IdMap& map) {
  if (auto it = map.find(id); it != map.end()) id = it->second;
}

}  // namespace

void merge_server_topology(rec::TopologyData& topology, const std::string& server_peer_id,
                           const std::string& machine_name, const std::string& server_name,
                           bool input_enabled,
                           const std::vector<rec::TopologyMonitor>& own_monitors) {
  IdMap machines;
  for (auto& machine : topology.machines) {
    if (machine.is_local || machine.name == server_name) {
      machine.is_local = false;
      machine.status = "connected";
      machine.input_enabled = true;
      machines[machine.id] = server_peer_id;
    } else if (machine.name == machine_name) {
      machine.is_local = true;
      machine.status = "connected";
      machine.input_enabled = input_enabled;
      machines[machine.id] = "local";
    }
  }
  if (!machines.empty()) {
    // Every look-up uses the ids as received, so a server that calls its own
    // machine "local" does not meet the "local" given to this machine.
    for (auto& machine : topology.machines) {
      rename(machine.id, machines);
      for (auto& monitor : machine.monitors) rename(monitor.machine_id, machines);
    }
  }

  IdMap monitors;
  for (auto& machine : topology.machines) {
    if (!machine.is_local) continue;
    for (auto& monitor : machine.monitors) {
      const auto number = announced_monitor_number(monitor.id);
      if (!number) continue;
      for (const auto& own : own_monitors) {
        if (runtime::nonzero_fnv1a_64(own.id) != *number) continue;
        monitors[monitor.id] = own.id;
        monitor.id = own.id;
        monitor.platform_id = own.platform_id;
        break;
      }
    }
  }
  if (!monitors.empty()) {
    for (auto& connection : topology.connections) {
      rename(connection.from_monitor, monitors);
      rename(connection.to_monitor, monitors);
    }
  }
}

}  // namespace velkaro::daemon::topology
