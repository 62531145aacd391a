#pragma once

// Layouts in the control form for the topology tests.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/topology/topology_ids.hpp"
#include "ipc/records/peer_records.hpp"
#include "ipc/records/topology_records.hpp"

namespace velkaro::core::testing {

namespace rec = ipc::records;

// The id a display's text id stands for.
inline MonitorId key(const std::string& text) { return MonitorId{text_id_hash(text)}; }

inline rec::TopologyMonitor screen(std::string id, std::int32_t x, std::int32_t y,
                                   std::uint32_t width = 1920, std::uint32_t height = 1080) {
  rec::TopologyMonitor m;
  m.id = id;
  m.name = "screen " + id;
  m.x = x;
  m.y = y;
  m.width = width;
  m.height = height;
  m.scale = 1.0;
  return m;
}

inline rec::TopologyMonitor absent_screen(std::string id, std::int32_t x, std::int32_t y,
                                          std::uint32_t width = 1920, std::uint32_t height = 1080) {
  auto m = screen(std::move(id), x, y, width, height);
  m.absent = true;
  return m;
}

inline rec::TopologyMachine machine(std::string id, bool local,
                                    std::vector<rec::TopologyMonitor> monitors) {
  rec::TopologyMachine m;
  m.id = id;
  m.name = "name of " + id;
  m.is_local = local;
  m.status = "connected";
  for (auto& s : monitors) s.machine_id = id;
  m.monitors = std::move(monitors);
  return m;
}

inline rec::TopologyConnection link(std::string from, std::string from_edge, std::string to,
                                    std::string to_edge) {
  return rec::TopologyConnection{std::move(from), std::move(from_edge), std::move(to),
                                 std::move(to_edge)};
}

inline rec::ConnectedPeer peer(std::string id, std::vector<rec::MonitorInfo> monitors = {}) {
  rec::ConnectedPeer p;
  p.id = id;
  p.name = "peer " + id;
  p.monitors = std::move(monitors);
  p.input_enabled = true;
  return p;
}

inline rec::MonitorInfo reported(std::string id, std::int32_t x, std::int32_t y,
                                 std::uint32_t width = 1920, std::uint32_t height = 1080) {
  return rec::MonitorInfo{id, "reported " + id, x, y, width, height, 1.0};
}

inline const rec::TopologyMachine* find_machine(const rec::TopologyData& data,
                                                const std::string& id) {
  auto it = std::find_if(data.machines.begin(), data.machines.end(),
                         [&](const rec::TopologyMachine& m) { return m.id == id; });
  return it == data.machines.end() ? nullptr : &*it;
}

inline const rec::TopologyMonitor* find_screen(const rec::TopologyData& data,
                                               const std::string& id) {
  for (const auto& m : data.machines) {
    for (const auto& s : m.monitors) {
      if (s.id == id) return &s;
    }
  }
  return nullptr;
}

}  // namespace velkaro::core::testing
