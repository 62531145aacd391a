#pragma once
// Small routines of the client role, the topology export and the clipboard
// reader. None keeps state, takes a lock or starts a task.

#include <vector>

#include "core/protocol/peer_records.hpp"
#include "daemon/later_parts.hpp"
#include "ipc/records/peer_records.hpp"
#include "ipc/records/topology_records.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon {

using core::protocol::TopologySnapshotMachine;

// Notes in the connection which machine answered the handshake.
WelcomeMessage record_handshake_peer(ServerConnection& connection, WelcomeMessage message);

// The earlier displays the peer no longer reports, marked absent, in order.
std::vector<ipc::records::TopologyMonitor> mark_missing_monitors_absent(
    std::vector<ipc::records::TopologyMonitor> previous, const ipc::records::ConnectedPeer& peer);

// The machines of a topology snapshot from the server as control records.
std::vector<ipc::records::TopologyMachine> topology_machines_from_snapshot(
    std::vector<TopologySnapshotMachine> machines);

// The content of each copied file (folders get none); the first file that
// cannot be read fails the whole call.
Result<std::vector<ClipboardFile>> read_copied_files(std::vector<CopiedEntry> entries);

}  // namespace velkaro::daemon
