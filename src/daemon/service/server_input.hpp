#pragma once
// The server role's input: capture of the local keyboard and pointer and the
// routing task that forwards it to the clients.

#include <optional>

#include <asio/awaitable.hpp>

#include "daemon/clipboard/server_clipboard.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/network/client_table.hpp"
#include "daemon/service/forward/forward_start.hpp"
#include "runtime/task_set.hpp"
#include "runtime/watch.hpp"

namespace velkaro::daemon::service {

// What the routing task is given of the server role.
struct ServerInputStart {
  SharedState state;
  EventSender events;
  StatusSnapshot snapshot;
  network::ClientTable clients;
  clipboard::ServerClipboardSender clipboard;
  // The server's shutdown signal; the routing task ends with it.
  runtime::WatchReceiver<bool> stop;
  // Capture, cursor injector and foreground application: the platform's
  // unless a test gives its own.
  forward::InputFactories factories;
};

// What the listener holds until its tear-down; empty when input is not
// forwarded. The routing task owns the capture and stops it at its end.
struct ServerInput {
  std::optional<runtime::TaskHandle> routing;
};

// Starts input capture and the routing task. Without capture the server
// still serves its clients, only no input is forwarded; that is said in the
// log.
asio::awaitable<ServerInput> start_server_input(ServerInputStart start);

}  // namespace velkaro::daemon::service
