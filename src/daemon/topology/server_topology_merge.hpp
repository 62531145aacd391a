#pragma once

// A client takes over the layout its server sends. The server writes it from
// its own point of view (its machine local, this machine one of its remote
// machines under monitor ids it made up); the merge rewrites it in place so
// that it reads from this machine's point of view.

#include <string>
#include <vector>

#include "ipc/records/topology_records.hpp"

namespace velkaro::daemon::topology {

// Turns the server's machine into `server_peer_id` and this machine into
// "local" (input flag `input_enabled`), gives this machine's displays their
// own ids and platform ids back from `own_monitors` (matched through the
// number after the last "-mon-" of the server's id), and renames the
// connections that named them.
void merge_server_topology(ipc::records::TopologyData& topology, const std::string& server_peer_id,
                           const std::string& machine_name, const std::string& server_name,
                           bool input_enabled,
                           const std::vector<ipc::records::TopologyMonitor>& own_monitors);

}  // namespace velkaro::daemon::topology
