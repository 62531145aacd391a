#include "core/topology/monitor_lookup.hpp"

#include <cstdint>
#include <limits>

#include "core/topology/topology_ids.hpp"

namespace velkaro::core {
namespace {

namespace rec = ipc::records;

struct Centre {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

// Sizes halved as unsigned numbers, sums in 64 bits.
Centre centre_of(const rec::TopologyMonitor& m) {
  return {std::int64_t{m.x} + std::int64_t{m.width / 2},
          std::int64_t{m.y} + std::int64_t{m.height / 2}};
}

// Centres lie up to about 2^33 apart, so a squared distance may not fit in
// 64 bits; it saturates instead of overflowing, which keeps the order of
// every distance that does fit.
std::uint64_t saturating_square(std::int64_t d) {
  const std::uint64_t magnitude = d < 0 ? std::uint64_t(-(d + 1)) + 1 : std::uint64_t(d);
  if (magnitude > 0xFFFFFFFFull) return std::numeric_limits<std::uint64_t>::max();
  return magnitude * magnitude;
}

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace

bool takes_part(const rec::TopologyMachine& machine,
                const std::unordered_set<std::string>& connected) {
  return machine.is_local || connected.contains(machine.id);
}

MonitorLookup resolve_monitor_id(const std::unordered_map<MonitorId, Monitor>& monitors,
                                 const rec::TopologyData& data,
                                 const std::unordered_set<std::string>& connected,
                                 std::string_view id) {
  const MonitorId key{text_id_hash(id)};
  if (monitors.contains(key)) return monitor_lookup::Found{key};
  for (const auto& machine : data.machines) {
    if (!takes_part(machine, connected)) continue;
    const rec::TopologyMonitor* absent = nullptr;
    for (const auto& m : machine.monitors) {
      if (m.absent && m.id == id) {
        absent = &m;
        break;
      }
    }
    if (absent == nullptr) continue;
    const Centre c = centre_of(*absent);
    const rec::TopologyMonitor* best = nullptr;
    std::uint64_t best_distance = 0;
    for (const auto& candidate : machine.monitors) {
      if (candidate.absent) continue;
      const Centre k = centre_of(candidate);
      const std::uint64_t d =
          saturating_sum(saturating_square(k.x - c.x), saturating_square(k.y - c.y));
      if (best == nullptr || d < best_distance) {
        best = &candidate;
        best_distance = d;
      }
    }
    if (best == nullptr) return monitor_lookup::Unresolved{};
    return monitor_lookup::Nearest{MonitorId{text_id_hash(best->id)}};
  }
  return monitor_lookup::Unresolved{};
}

}  // namespace velkaro::core
