#include "daemon/service/roles.hpp"

#include <chrono>
#include <utility>

#include <asio/this_coro.hpp>

#include "daemon/daemon_log.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/settings/settings_setters.hpp"
#include "daemon/status.hpp"
#include "runtime/logging.hpp"
#include "runtime/select.hpp"

namespace velkaro::daemon::service {

namespace ev = ipc::messages::event;
using core::protocol::Message;

namespace {

constexpr auto kServerStopWait = std::chrono::seconds(2);

// A branch of `select` that completes when a task has ended.
struct JoinBranch {
  const runtime::TaskHandle& task;
  bool poll() { return task.is_finished(); }
  asio::awaitable<void> ready() { return task.join(); }
};

asio::awaitable<runtime::TaskHandle> start_task(const Roles& roles, asio::awaitable<void> body,
                                                std::string name) {
  if (roles.tasks) co_return roles.tasks->spawn(std::move(body), std::move(name));
  co_return runtime::spawn_task(co_await asio::this_coro::executor, std::move(body),
                                std::move(name));
}

// The server role started by request: a listener that fails gives the role
// up again, so the status shows idle, while the saved role stays for the
// next start.
asio::awaitable<void> server_role_task(RoleContext context, RoleBodies bodies,
                                       ServerListenerStart start) {
  auto served = co_await bodies.server_listener(std::move(start));
  if (served) co_return;
  daemon_log().error("Server error: {}", served.error().text());
  {
    auto guard = co_await context.state->write();
    guard->is_server = false;
    guard->listening_port.reset();
    guard->server_stop.reset();
    guard->role_sender.reset();
    guard->is_idle = !guard->client_task.has_value();
    co_await refresh_status(*guard, context.snapshot);
  }
  co_await push_daemon_log(context.state, context.events, "error", "Server",
                           "Server error: " + served.error().text());
}

// The command line's listener; its result goes back to the waiting start.
asio::awaitable<void> command_line_listener(
    std::function<asio::awaitable<Result<void>>(ServerListenerStart)> listener,
    ServerListenerStart start, std::shared_ptr<std::optional<Result<void>>> outcome) {
  *outcome = co_await listener(std::move(start));
}

// The command line's one connection; its result goes back to the waiting
// start.
asio::awaitable<void> command_line_client(
    std::function<asio::awaitable<Result<void>>(ClientStart)> round, ClientStart start,
    std::shared_ptr<std::optional<Result<void>>> outcome) {
  *outcome = co_await round(std::move(start));
}

// Keeps its own copy of the body, whose captures the loop's frame uses.
asio::awaitable<void> reconnect_task(std::function<asio::awaitable<void>(ReconnectStart)> loop,
                                     ReconnectStart start) {
  co_await loop(std::move(start));
}

asio::awaitable<Result<void>> run_server_from_command_line(const Roles& roles, std::uint16_t port) {
  const auto& c = roles.context;
  daemon_log().info("Starting in server mode on port {}", port);
  {
    auto guard = co_await c.state->write();
    guard->is_server = true;
    guard->is_idle = false;
    guard->listening_port = port;
    co_await refresh_status(*guard, c.snapshot);
  }
  auto role_sender = runtime::broadcast_channel<Message>(kRoleChannelCapacity);
  ServerListenerStart start{c, port, {}, role_sender.subscribe()};
  if (!roles.bodies.server_listener) {
    auto guard = co_await c.state->write();
    guard->role_sender = std::move(role_sender);
    guard->server_stop.emplace(false);
    co_return fail(kNotAvailable);
  }
  // The listener runs in a task of its own, kept in `server_task`, so that
  // a stop request waits until the port is closed before it answers, and a
  // start request sees the server running; this task waits for it.
  auto outcome = std::make_shared<std::optional<Result<void>>>();
  runtime::TaskHandle task;
  {
    auto guard = co_await c.state->write();
    guard->role_sender = std::move(role_sender);
    guard->server_stop.emplace(false);
    start.stop = guard->server_stop->subscribe();
    task = co_await start_task(
        roles, command_line_listener(roles.bodies.server_listener, std::move(start), outcome),
        "server role");
    guard->server_task = task;
  }
  co_await task.join();
  // Stopped by request: the role ended, the daemon goes on.
  if (!*outcome) co_return Result<void>{};
  co_return std::move(**outcome);
}

asio::awaitable<Result<void>> start_server_by_request(const Roles& roles, std::uint16_t port) {
  if (!roles.bodies.server_listener) co_return fail(kServerRoleMissing);
  const auto& c = roles.context;
  {
    auto guard = co_await c.state->write();
    guard->server_task.reset();  // finished, or it would not have come to this
    guard->is_server = true;
    guard->is_idle = false;
    guard->listening_port = port;
    co_await refresh_status(*guard, c.snapshot);
  }
  runtime::WatchSender<bool> stop(false);
  auto role_sender = runtime::broadcast_channel<Message>(kRoleChannelCapacity);
  ServerListenerStart start{c, port, stop.subscribe(), role_sender.subscribe()};
  // Started under the lock, so that a listener that fails at once finds
  // its stop signal and role sender stored and clears them after this.
  auto guard = co_await c.state->write();
  guard->server_task = co_await start_task(
      roles, server_role_task(c, roles.bodies, std::move(start)), "server role");
  guard->server_stop = std::move(stop);
  guard->role_sender = std::move(role_sender);
  settings::set_role_server(guard->settings, port);
  co_return Result<void>{};
}

asio::awaitable<Result<void>> run_client_from_command_line(const Roles& roles, std::string host,
                                                           std::uint16_t port) {
  const auto& c = roles.context;
  daemon_log().info("Connecting to server at {}:{}", host, port);
  auto client_sender = runtime::broadcast_channel<Message>(kRoleChannelCapacity);
  ClientStart start{c, std::move(host), port, client_sender.subscribe()};
  {
    auto guard = co_await c.state->write();
    guard->is_idle = false;
    guard->client_sender = std::move(client_sender);
    co_await refresh_status(*guard, c.snapshot);
  }
  if (!roles.bodies.client_round) co_return fail(kNotAvailable);
  // The connection runs in a task of its own, kept in `client_task` as the
  // reconnect loop is, so that a disconnect request waits for its session
  // to let go of what it holds before it says that the input left; this
  // task waits for it.
  auto outcome = std::make_shared<std::optional<Result<void>>>();
  runtime::TaskHandle task;
  {
    auto guard = co_await c.state->write();
    task = co_await start_task(
        roles, command_line_client(roles.bodies.client_round, std::move(start), outcome),
        "client role");
    guard->client_task = task;
  }
  co_await task.join();
  {
    auto guard = co_await c.state->write();
    if (guard->client_task && guard->client_task->is_finished()) guard->client_task.reset();
  }
  // Ended by request: the role ended, the daemon goes on.
  if (!*outcome) co_return Result<void>{};
  co_return std::move(**outcome);
}

asio::awaitable<Result<void>> start_client_by_request(const Roles& roles, std::string host,
                                                      std::uint16_t port) {
  if (!roles.bodies.reconnect_loop) co_return fail(kClientRoleMissing);
  const auto& c = roles.context;
  std::optional<ipc::records::DiscoveredServer> left;
  std::optional<runtime::TaskHandle> session;
  bool input_left = false;
  {
    auto guard = co_await c.state->write();
    session = guard->client_task;
    input_left = guard->input_here;
    left = clear_role_state(*guard);
    co_await refresh_status(*guard, c.snapshot);
  }
  // The aborted session never reaches its own end, which would say that the
  // input left. It lets go of what the old server held here as it unwinds,
  // which needs the lock; then the input leaves, once.
  if (input_left) {
    co_await await_client_end(std::move(session));
    auto events = c.events;
    events.send(ev::InputTransferChanged{false});
  }
  if (left) {
    daemon_log().info("Disconnecting from existing server: {}", left->name);
    auto events = c.events;
    events.send(ev::DisconnectedFromServer{left->id, "Connecting to new server"});
  }
  // The loop makes a role channel of its own for each session, beside a
  // running server's.
  auto loop = reconnect_task(roles.bodies.reconnect_loop, ReconnectStart{c, std::move(host), port});
  auto guard = co_await c.state->write();
  // A loop another request started while the lock was free gives way.
  (void)stop_role(*guard, RoleKind::kClient);
  guard->client_task = co_await start_task(roles, std::move(loop), "reconnect loop");
  co_return Result<void>{};
}

}  // namespace

asio::awaitable<Result<void>> start_server_role(const Roles& roles, std::uint16_t port,
                                                RoleOrigin origin) {
  if (origin == RoleOrigin::kCommandLine) return run_server_from_command_line(roles, port);
  return start_server_by_request(roles, port);
}

asio::awaitable<Result<void>> start_client_role(const Roles& roles, std::string host,
                                                std::uint16_t port, RoleOrigin origin) {
  if (origin == RoleOrigin::kCommandLine) {
    return run_client_from_command_line(roles, std::move(host), port);
  }
  return start_client_by_request(roles, std::move(host), port);
}

RoleStop stop_role(DaemonState& state, RoleKind kind) {
  if (kind == RoleKind::kClient) {
    if (auto task = std::exchange(state.client_task, std::nullopt)) task->abort();
    return RoleStop{};
  }
  if (auto stop = std::exchange(state.server_stop, std::nullopt)) stop->send(true);
  return RoleStop{std::exchange(state.server_task, std::nullopt),
                  std::exchange(state.input_task, std::nullopt)};
}

asio::awaitable<void> RoleStop::finish() {
  const auto deadline = runtime::system_clock().now() + kServerStopWait;
  bool in_time = true;
  if (task_) {
    JoinBranch ended{*task_};
    runtime::DeadlineBranch timeout = runtime::on_deadline(runtime::system_clock(), deadline);
    if (co_await runtime::select(runtime::SelectOrder::kFixed, ended, timeout) == 1) {
      daemon_log().warn("Server task did not stop within timeout");
      task_->abort();
      in_time = false;
    } else if (task_->was_aborted()) {
      daemon_log().warn("Server task stopped with error: the task was cancelled");
    }
  }
  if (!input_) co_return;
  if (in_time) {
    // The routing task sees the same stop signal and ends on its own.
    JoinBranch ended{*input_};
    runtime::DeadlineBranch timeout = runtime::on_deadline(runtime::system_clock(), deadline);
    in_time = co_await runtime::select(runtime::SelectOrder::kFixed, ended, timeout) == 0;
  }
  if (!in_time) input_->abort();
}

asio::awaitable<void> await_client_end(std::optional<runtime::TaskHandle> task) {
  if (!task) co_return;
  const auto deadline = runtime::system_clock().now() + kServerStopWait;
  JoinBranch ended{*task};
  runtime::DeadlineBranch timeout = runtime::on_deadline(runtime::system_clock(), deadline);
  if (co_await runtime::select(runtime::SelectOrder::kFixed, ended, timeout) == 1) {
    daemon_log().warn("Client task did not stop within timeout");
  }
}

std::optional<ipc::records::DiscoveredServer> clear_role_state(DaemonState& state) {
  (void)stop_role(state, RoleKind::kClient);
  // The client role's own sender closes its session's channel; a running
  // server keeps its sender and its clients' peers.
  state.client_sender.reset();
  if (auto own = std::exchange(state.client_peer_id, std::nullopt)) {
    std::erase_if(state.connected_peers,
                  [&](const ipc::records::ConnectedPeer& p) { return p.id == *own; });
  }
  if (!state.is_server) {
    state.connected_peers.clear();
    state.is_idle = true;
  }
  state.input_here = false;
  state.shown_pairing_code.reset();
  state.shown_code_legacy = false;
  state.awaiting_approval = false;
  return std::exchange(state.connected_server, std::nullopt);
}

}  // namespace velkaro::daemon::service
