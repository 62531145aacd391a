#pragma once
// The server role's input: capture of the local keyboard and pointer and the
// routing loop that forwards it to the clients.

#include <memory>

#include <asio/awaitable.hpp>

#include "daemon/daemon_state.hpp"
#include "daemon/service/client_table.hpp"
#include "daemon/service/server_clipboard.hpp"
#include "runtime/watch.hpp"

namespace velkaro::daemon::service {

// What the routing loop is given of the server role.
struct ServerInputStart {
  SharedState state;
  EventSender events;
  StatusSnapshot snapshot;
  ClientTable clients;
  ServerClipboardSender clipboard;
  // The server's shutdown signal; the routing loop ends with it.
  runtime::WatchReceiver<bool> stop;
};

// What the listener holds until its tear-down (the capture, once there is
// one); empty when input is not forwarded.
struct ServerInput {
  std::shared_ptr<void> capture;
};

// Starts input capture and the routing loop. Without them the server still
// serves its clients, only no input is forwarded; that is said in the log.
asio::awaitable<ServerInput> start_server_input(ServerInputStart start);

}  // namespace velkaro::daemon::service
