#pragma once

// Telling everyone about a new layout: the saved file, the desktop program
// (the control event topologyUpdated) and the other machines (the
// announcement on the running role's peer broadcast channel).

#include <asio/awaitable.hpp>

#include "daemon/daemon_state.hpp"
#include "ipc/records/topology_records.hpp"

namespace velkaro::daemon::topology {

// Saves the state's layout (not as a client; a failure is the warning
// "Could not save the layout: ..."), then sends `layout` to the desktop
// program and its announcement to the peers. Holds the read lock only while
// saving and building the announcement; never fails.
asio::awaitable<void> publish_topology_change(ipc::records::TopologyData layout, SharedState state,
                                              EventSender events);

}  // namespace velkaro::daemon::topology
