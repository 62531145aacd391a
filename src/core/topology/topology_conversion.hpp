#pragma once

// From the control form of the layout (text identifiers, edge names) to the
// working topology, and from the control form to the snapshot that the
// server sends its clients.

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/protocol/peer_records.hpp"
#include "core/topology/portal_segments.hpp"
#include "core/topology/topology.hpp"
#include "core/topology/topology_ids.hpp"
#include "ipc/records/topology_records.hpp"

namespace velkaro::core {

// The desktop coordinates of this machine's detected displays: the least x
// and y over them, and the centre of the primary one.
struct LocalDesktopOrigin {
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;
  std::int32_t centre_x = 0;
  std::int32_t centre_y = 0;
  friend bool operator==(const LocalDesktopOrigin&, const LocalDesktopOrigin&) = default;
};

// One connection of the control form, resolved to two displays of the
// working topology. `via_absent`: an end named a display that is not
// detected and was replaced by the nearest present display of its machine.
struct ConnectionLink {
  MonitorId from;
  MonitorId to;
  EdgeSide from_side = EdgeSide::Top;
  EdgeSide to_side = EdgeSide::Top;
  bool via_absent = false;
  friend bool operator==(const ConnectionLink&, const ConnectionLink&) = default;
};

// Rebuilds the monitor map of `topology` from `data`: only this machine and
// connected machines (`peer_ids`) take part, absent displays are left out,
// every link covers the whole edge, and links through absent displays never
// displace direct ones. Afterwards the active machine still has a display
// (else it is this machine) and the cursor lies on one of its displays.
void apply_layout(Topology& topology, const ipc::records::TopologyData& data,
                  const KnownMachineIds& known, const std::unordered_set<std::string>& peer_ids);

// This machine's linked edge stretches in desktop coordinates: the layout
// coordinates shifted so that the least corner of this machine's displays
// lands on the detected desktop origin (no shift without an origin).
std::vector<PortalSegment> capture_portal_segments(const Topology& topology,
                                                   const std::optional<LocalDesktopOrigin>& origin);

// The wire form of the layout; orders kept, `platformId` not carried,
// `absent` carried only when set.
protocol::TopologySnapshot topology_snapshot_from_data(const ipc::records::TopologyData& data);

// This machine's displays as a client announces them to its server.
protocol::MonitorUpdateMessage local_monitor_update(const Topology& topology, MachineId machine_id);

}  // namespace velkaro::core
