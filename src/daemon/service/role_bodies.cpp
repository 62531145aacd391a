#include "daemon/service/role_bodies.hpp"

#include <optional>
#include <utility>

#include "daemon/service/client_session.hpp"
#include "daemon/service/reconnect_loop.hpp"
#include "daemon/service/server_listener.hpp"
#include "daemon/status.hpp"

namespace velkaro::daemon::service {

namespace {

// The one attempt of a connection from the command line. It records and
// clears its server as an attempt of the reconnect loop does, so that the
// status names the server and a disconnect or stop ends the session.
asio::awaitable<Result<void>> client_round(ClientStart start) {
  auto& c = start.context;
  {
    auto guard = co_await c.state->write();
    guard->connected_server = connected_server_record(start.host, start.port);
    co_await store_status(c.snapshot, build_daemon_status(*guard));
    c.events.send(ipc::messages::event::ConnectedToServer{*guard->connected_server});
  }
  ClientSessionStart session{start.host, start.port, c.state,
                             c.events,   c.snapshot, std::move(start.role_messages)};
  auto ended = co_await client_session(std::move(session));
  if (ended) co_return Result<void>{};
  const std::string& text = ended.error().error.text();
  {
    auto guard = co_await c.state->write();
    if (auto left = std::exchange(guard->connected_server, std::nullopt)) {
      c.events.send(
          ipc::messages::event::DisconnectedFromServer{left->id, "Connection failed: " + text});
    }
    guard->client_sender.reset();
    guard->shown_pairing_code.reset();
    guard->shown_code_legacy = false;
    guard->awaiting_approval = false;
    co_await store_status(c.snapshot, build_daemon_status(*guard));
  }
  co_return fail(std::move(ended.error().error));
}

asio::awaitable<void> run_reconnect_loop(ReconnectStart start) {
  co_await reconnect_loop(std::move(start));
}

}  // namespace

// Every role this build has.
RoleBodies built_role_bodies() {
  RoleBodies bodies;
  bodies.server_listener = run_server_listener;
  bodies.client_round = client_round;
  bodies.reconnect_loop = run_reconnect_loop;
  return bodies;
}

}  // namespace velkaro::daemon::service
