#pragma once

// The server role's task that delivers every message put on the peer
// broadcast channel (layout announcements) to each connected client in
// turn, and disconnects clients at the user's request.

#include <string>

#include <asio/awaitable.hpp>

#include "core/protocol/message.hpp"
#include "daemon/network/client_table.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/queue.hpp"
#include "runtime/watch.hpp"

namespace velkaro::daemon::topology {

// Runs until the shutdown signal changes (or its sender goes) or every
// sender of `messages` is gone. A message is queued on each client's link
// one after the other, waiting for room on the link's bulk queue; a text on
// `disconnects` names the peer id of a client to send Goodbye and close.
asio::awaitable<void> run_topology_broadcast(
    runtime::WatchReceiver<bool> shutdown,
    runtime::BroadcastReceiver<core::protocol::Message> messages,
    runtime::Receiver<std::string> disconnects, network::ClientTable clients);

}  // namespace velkaro::daemon::topology
