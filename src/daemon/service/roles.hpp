#pragma once
// The one way a role is taken up and given up: the command line at
// start-up, the saved role (replayed as a request) and the control requests
// all come through here. What each role runs comes from its RoleBodies.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "daemon/daemon_state.hpp"
#include "daemon/service/role_bodies.hpp"
#include "runtime/result.hpp"
#include "runtime/task_set.hpp"

namespace velkaro::daemon::service {

// From the command line a role runs inside the calling task until it ends,
// its failure ends the daemon and it is not saved. By request it runs as a
// task of its own, is saved in the settings, and a failure is only reported.
enum class RoleOrigin { kCommandLine, kRequest };

enum class RoleKind { kServer, kClient };

struct Roles {
  RoleContext context;
  RoleBodies bodies = built_role_bodies();
  // Where role tasks run, so that shutdown finds them; without a set each
  // runs on its own.
  std::shared_ptr<runtime::TaskSet> tasks;
};

// Takes up the server role on `port`. From the command line: logs
// "Starting in server mode on port {}", records the role and its stop
// signal and role sender in the state, and waits for the listener (kept in
// `server_task`, so that a stop request can wait for it) until it ends,
// giving its result; a listener stopped by request ends it with success. By request: records the
// role, starts the server task (kept in `server_task`) and saves the role; fails without changing
// anything when this build has no server role. A server task that fails
// later clears the role again and reports "Server error: {}".
asio::awaitable<Result<void>> start_server_role(const Roles& roles, std::uint16_t port,
                                                RoleOrigin origin);

// Takes up the client role towards host:port. From the command line: logs
// "Connecting to server at {}:{}", records the role and waits for one
// connection (kept in `client_task`, so that a disconnect request can wait
// for it) until it ends, giving its result; a connection ended by request
// ends it with success. By request: ends the client side of the current
// role (once the aborted session has unwound, the input leaves if it was
// here) and starts the reconnect loop (kept in `client_task`); fails without
// changing anything when this build has no client role.
asio::awaitable<Result<void>> start_client_role(const Roles& roles, std::string host,
                                                std::uint16_t port, RoleOrigin origin);

// What is left of a stopped role once the state's lock is released.
class RoleStop {
 public:
  RoleStop() = default;
  RoleStop(std::optional<runtime::TaskHandle> task, std::optional<runtime::TaskHandle> input)
      : task_(std::move(task)), input_(std::move(input)) {}
  // Waits at most 2 s for the server task and its input routing task to
  // end, then aborts what still runs, so that nothing keeps the port or the
  // input.
  asio::awaitable<void> finish();

 private:
  std::optional<runtime::TaskHandle> task_;
  std::optional<runtime::TaskHandle> input_;
};

// Ends a role under the state's write lock: the server role gets its stop
// signal and its task is handed back to be awaited; the client's reconnect
// loop is aborted at once. Nothing else of the state changes.
[[nodiscard]] RoleStop stop_role(DaemonState& state, RoleKind kind);

// Waits at most 2 s for a client task that stop_role aborted to end: its
// session lets go of every key and button its server holds here as it
// unwinds.
asio::awaitable<void> await_client_end(std::optional<runtime::TaskHandle> task);

// Ends the client side of a role under the write lock (the reconnect loop,
// the client's peers and role sender when no server runs, the pairing and
// input flags) and gives the server this daemon was connected to, if any.
std::optional<ipc::records::DiscoveredServer> clear_role_state(DaemonState& state);

}  // namespace velkaro::daemon::service
