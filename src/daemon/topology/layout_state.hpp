#pragma once

// The layout in the shared daemon state: applying the control form to the
// working topology, exporting it back, telling the input capture where this
// machine's linked edges are, and the announcement for the other machines.
// Callers hold the state's lock (the write lock for anything that changes it).

#include "core/protocol/message.hpp"
#include "core/topology/topology_conversion.hpp"
#include "daemon/daemon_state.hpp"
#include "ipc/records/topology_records.hpp"

namespace velkaro::daemon::topology {

// Stores a copy of `data` as `ui_topology` and rebuilds the working topology
// from it, then publishes the portal segments.
void apply_topology_data(DaemonState& state, const ipc::records::TopologyData& data);

// Sends this machine's linked edge stretches, in desktop coordinates, to the
// input capture's watch; watchers wake only when the list changed.
void publish_portal_segments(DaemonState& state);

// MonitorUpdate with this machine's displays while it is a client of a
// server, else TopologyUpdate with the snapshot of `data`.
core::protocol::Message topology_announcement(const DaemonState& state,
                                              const ipc::records::TopologyData& data);

// Where a layout change goes: the TopologyUpdate to a running server's
// clients on its sender, the MonitorUpdate to the server this machine is a
// client of on the client role's own sender. Sent once the lock is released.
struct LayoutAnnouncement {
  runtime::BroadcastSender<core::protocol::Message> to;
  core::protocol::Message message;
};
std::vector<LayoutAnnouncement> layout_announcements(const DaemonState& state,
                                                     const ipc::records::TopologyData& data);

// The layout as the desktop program sees it (never fails).
ipc::records::TopologyData export_topology(const DaemonState& state);

}  // namespace velkaro::daemon::topology
