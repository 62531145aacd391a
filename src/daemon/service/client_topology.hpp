#pragma once
// Sends the server's current layout to every connected client.

#include <asio/awaitable.hpp>

#include "daemon/daemon_state.hpp"

namespace velkaro::daemon::service {

// Puts a TopologyUpdate with the current layout on the role's peer
// broadcast channel, from which the topology broadcaster passes it to every
// client link. Without a role channel, or without anyone listening on it,
// nothing is sent.
asio::awaitable<void> broadcast_topology_to_clients(SharedState state);

}  // namespace velkaro::daemon::service
