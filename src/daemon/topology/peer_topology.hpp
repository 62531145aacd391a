#pragma once
// The layout records built from what a peer reports of its displays: the
// displays it no longer has, and the machines of a server's topology
// snapshot. None keeps state, takes a lock or starts a task.

#include <vector>

#include "core/protocol/peer_records.hpp"
#include "ipc/records/peer_records.hpp"
#include "ipc/records/topology_records.hpp"

namespace velkaro::daemon::topology {

// The earlier displays the peer no longer reports, marked absent, in order.
std::vector<ipc::records::TopologyMonitor> mark_missing_monitors_absent(
    std::vector<ipc::records::TopologyMonitor> previous, const ipc::records::ConnectedPeer& peer);

// The machines of a topology snapshot from the server as control records.
std::vector<ipc::records::TopologyMachine> topology_machines_from_snapshot(
    std::vector<core::protocol::TopologySnapshotMachine> machines);

}  // namespace velkaro::daemon::topology
