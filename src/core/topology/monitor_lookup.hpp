#pragma once

// Turning the text id that a link of the control form names into a display
// of the working topology being rebuilt. An id that names a display of the
// topology is found as it is; an id of a display that is not detected now is
// redirected to the nearest present display of the same machine, so that a
// link survives while its display is unplugged.

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "core/ids.hpp"
#include "core/topology/monitor.hpp"
#include "ipc/records/topology_records.hpp"

namespace velkaro::core {

namespace monitor_lookup {
struct Found {
  MonitorId id;
  friend bool operator==(const Found&, const Found&) = default;
};
struct Nearest {
  MonitorId id;
  friend bool operator==(const Nearest&, const Nearest&) = default;
};
struct Unresolved {
  friend bool operator==(const Unresolved&, const Unresolved&) = default;
};
}  // namespace monitor_lookup

// In this order: a display of the topology, the nearest present display in
// place of an absent one, nothing usable.
using MonitorLookup =
    std::variant<monitor_lookup::Found, monitor_lookup::Nearest, monitor_lookup::Unresolved>;

// Whether `machine` takes part in the layout: it is this machine, or one of
// the connected ones (`connected` holding their text ids).
bool takes_part(const ipc::records::TopologyMachine& machine,
                const std::unordered_set<std::string>& connected);

// `monitors` holds the present displays of the machines that take part (this
// machine and the connected ones, `connected` holding their text ids); `data`
// is the layout being applied. Only absent displays of machines that take
// part are redirected; ids compare byte for byte. The nearest display is the
// one whose centre lies closest to the absent one's; the earlier listed wins
// a tie. When the first machine that lists the absent id has no present
// display, the id is unresolved.
MonitorLookup resolve_monitor_id(const std::unordered_map<MonitorId, Monitor>& monitors,
                                 const ipc::records::TopologyData& data,
                                 const std::unordered_set<std::string>& connected,
                                 std::string_view id);

}  // namespace velkaro::core
