#pragma once
// The server role's main task: opens the peer port, starts what the role
// needs besides the sessions, accepts client machines one connection after
// another with one session task each, and ends them all on its stop signal.

#include <asio/awaitable.hpp>

#include "daemon/service/forward/forward_start.hpp"
#include "daemon/service/role_bodies.hpp"
#include "daemon/service/server_session.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::service {

// Runs until the stop signal changes or loses its sender; fails with the
// bind's error when the port cannot be opened, before anything else.
asio::awaitable<Result<void>> run_server_listener(ServerListenerStart start);
// The same with input capture, the local cursor injector and the foreground
// application from `factories` in place of the platform's.
asio::awaitable<Result<void>> run_server_listener_with_input(ServerListenerStart start,
                                                             forward::InputFactories factories);

// One accepted connection: serves it and logs a failure as
// "Client handler error: {}".
asio::awaitable<void> server_session_task(ServerSessionInputs inputs);

}  // namespace velkaro::daemon::service
