// Starting, stopping and switching roles, and shutting down.
#include <optional>
#include <string>
#include <utility>

#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>

#include "daemon/control/arms.hpp"
#include "daemon/control/role_start.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/service/peer_port.hpp"
#include "daemon/settings/settings_setters.hpp"
#include "daemon/topology/layout_state.hpp"
#include "runtime/select.hpp"

namespace velkaro::daemon::control {

namespace msg = ipc::messages;
namespace ev = ipc::messages::event;

namespace {

// Binds and closes a listener on every address of the port, as the server
// will; gives the failure.
std::error_code probe_port(const asio::any_io_executor& ex, std::uint16_t port) {
  asio::ip::tcp::acceptor probe(ex);
  auto ec = service::open_peer_port(probe, port, false);
  std::error_code ignored;
  probe.close(ignored);
  return ec;
}

// What ending the client side of the role under the state's lock leaves
// to be said once the lock is released: an aborted session never reaches its
// own end, which would say that the input left.
struct ClientSideEnded {
  std::optional<ipc::records::DiscoveredServer> left;
  std::optional<runtime::TaskHandle> session;
  bool input_left = false;
};

ClientSideEnded end_client_side(DaemonState& state) {
  ClientSideEnded ended;
  ended.session = state.client_task;
  ended.input_left = state.input_here;
  ended.left = service::clear_role_state(state);
  return ended;
}

// Nothing the server pressed here stays down once the desktop program learns
// that the input left: the aborted session lets go of it as it unwinds. Then
// the input leaves, once, and the server is gone for `reason`.
asio::awaitable<void> say_client_side_ended(HandlerContext& c, ClientSideEnded ended,
                                            std::string reason) {
  if (ended.input_left) {
    co_await service::await_client_end(std::move(ended.session));
    c.events.send(ev::InputTransferChanged{false});
  }
  if (ended.left) c.events.send(ev::DisconnectedFromServer{ended.left->id, std::move(reason)});
}

}  // namespace

Reply start_server_arm(HandlerContext& c, req::StartServer r) {
  const auto port = std::to_string(r.port);
  daemon_log().info("UI requested server start on port {}", port);
  auto requested = "Start requested on port " + port;
  co_await push_daemon_log(c.state, c.events, "info", "Server", std::move(requested));
  {
    auto guard = co_await c.state->read();
    if (guard->server_task && !guard->server_task->is_finished()) {
      const auto running = guard->listening_port.value_or(r.port);
      co_return ok_reply("Server already running on port " + std::to_string(running));
    }
  }
  ClientSideEnded ended;
  {
    auto guard = co_await c.state->write();
    ended = end_client_side(*guard);
    co_await refresh_status(*guard, c.snapshot);
  }
  std::string reason = "Starting a server instead";
  co_await say_client_side_ended(c, std::move(ended), std::move(reason));
  const auto ex = co_await asio::this_coro::executor;
  if (auto ec = probe_port(ex, r.port)) {
    auto failed = "Port " + port + " bind check failed: " + ec.message();
    co_await push_daemon_log(c.state, c.events, "error", "Server", std::move(failed));
    if (ec == asio::error::address_in_use) {
      co_return error_reply("Couldn't start the server: another program uses port " + port + ".");
    }
    co_return error_reply("Couldn't start the server on port " + port + ": " + ec.message());
  }
  auto started =
      co_await service::start_server_role(roles_of(c), r.port, service::RoleOrigin::kRequest);
  if (!started) {
    co_return error_reply("Couldn't start the server on port " + port + ": " +
                          started.error().text());
  }
  co_await push_daemon_log(c.state, c.events, "info", "Server", "Server started on port " + port);
  co_return ok_reply("Server started on port " + port);
}

Reply stop_server_arm(HandlerContext& c, req::StopServer) {
  daemon_log().info("UI requested server stop");
  co_await push_daemon_log(c.state, c.events, "info", "Server", "Stop requested");
  service::RoleStop stopping;
  {
    auto guard = co_await c.state->write();
    const std::string server_id = "server-" + guard->machine_name;
    for (const auto& peer : guard->connected_peers) {
      daemon_log().info("Notifying peer {} that server is stopping", peer.name);
      c.events.send(ev::ServerStopping{server_id});
    }
    stopping = service::stop_role(*guard, service::RoleKind::kServer);
    guard->is_server = false;
    guard->is_idle = !guard->client_task.has_value();  // a client role goes on
    guard->listening_port.reset();
    guard->connected_peers.clear();
    guard->machine_names.clear();
    // The departed clients' displays are marked absent in the layout.
    if (guard->ui_topology) {
      const auto layout = topology::export_topology(*guard);
      topology::apply_topology_data(*guard, layout);
    }
    guard->role_sender.reset();
    guard->disconnect_sender.reset();
    settings::set_role_idle(guard->settings);
    co_await refresh_status(*guard, c.snapshot);
  }
  co_await stopping.finish();
  co_await push_daemon_log(c.state, c.events, "info", "Server", "Server stopped");
  co_return ok_reply("Server stopped (idle mode)");
}

Reply resume_arm(HandlerContext& c, req::Resume) {
  std::optional<settings::Role> chosen;
  {
    auto guard = co_await c.state->read();
    if (!guard->is_idle) co_return ok_reply("Already a server or client");
    chosen = settings::resumable_role(guard->settings);
  }
  if (chosen) {
    if (const auto* server = std::get_if<settings::RoleServer>(&*chosen)) {
      msg::IpcRequest nested = req::StartServer{server->port};
      co_return co_await handle_ipc_request(std::move(nested), c);
    }
    if (const auto* client = std::get_if<settings::RoleClient>(&*chosen)) {
      msg::IpcRequest nested = req::Connect{client->address};
      co_return co_await handle_ipc_request(std::move(nested), c);
    }
  }
  co_return error_reply("There is no role to take up again; choose one in the window");
}

Reply stop_arm(HandlerContext& c, req::Stop) {
  bool is_server = false;
  bool is_idle = false;
  std::string server_id;
  {
    auto guard = co_await c.state->read();
    is_server = guard->is_server;
    is_idle = guard->is_idle;
    if (guard->connected_server) server_id = guard->connected_server->id;
  }
  if (is_idle && !is_server) co_return ok_reply("Neither a server nor a client");
  msg::IpcRequest nested = req::StopServer{};
  if (!is_server) nested = req::Disconnect{server_id};
  co_return co_await handle_ipc_request(std::move(nested), c);
}

Reply connect_arm(HandlerContext& c, req::Connect r) {
  daemon_log().info("UI requested connection to {}", r.address);
  auto requested = "Connect requested to " + r.address;
  co_await push_daemon_log(c.state, c.events, "info", "Network", std::move(requested));
  auto parsed = parse_server_address(r.address, c.default_port);
  if (!parsed) co_return error_reply(parsed.error().text());
  const std::string target = parsed->host + ":" + std::to_string(parsed->port);
  auto started = co_await service::start_client_role(roles_of(c), parsed->host, parsed->port,
                                                     service::RoleOrigin::kRequest);
  if (!started) {
    co_return error_reply("Couldn't connect to " + target + ": " + started.error().text());
  }
  {
    auto guard = co_await c.state->write();
    settings::set_role_client(guard->settings, target);
  }
  co_return ok_reply("Connecting to " + target);
}

Reply disconnect_arm(HandlerContext& c, req::Disconnect r) {
  daemon_log().info("UI requested disconnect from: {}", r.peer_id);
  auto requested = "Disconnect requested for " + r.peer_id;
  co_await push_daemon_log(c.state, c.events, "info", "Network", std::move(requested));
  ClientSideEnded ended;
  {
    auto guard = co_await c.state->write();
    const auto& server = guard->connected_server;
    const bool ends_client_role =
        server
            ? (r.peer_id == server->id || r.peer_id == server->address || r.peer_id == server->name)
            : (!guard->is_server && guard->client_task.has_value());
    if (!ends_client_role) {
      if (guard->disconnect_sender) (void)guard->disconnect_sender->try_send(r.peer_id);
      std::erase_if(guard->connected_peers,
                    [&](const ipc::records::ConnectedPeer& p) { return p.id == r.peer_id; });
      guard->machine_names.erase(r.peer_id);
      // Its next connection has to be accepted again.
      settings::forget_trusted_client(guard->settings, r.peer_id);
      c.events.send(ev::PeerDisconnected{r.peer_id});
      co_await refresh_status(*guard, c.snapshot);
      co_return ok_reply("Disconnected peer " + r.peer_id);
    }
    ended = end_client_side(*guard);
    settings::set_role_idle(guard->settings);
    co_await refresh_status(*guard, c.snapshot);
  }
  const auto left = ended.left;
  std::string reason = "User requested disconnect";
  co_await say_client_side_ended(c, std::move(ended), std::move(reason));
  if (left) co_return ok_reply("Disconnected from server " + left->name);
  co_return ok_reply("Stopped reconnecting");
}

Reply shutdown_arm(HandlerContext& c, req::Shutdown) {
  daemon_log().info("UI requested shutdown");
  c.events.send(ev::Shutdown{});
  if (c.shut_down) c.shut_down(co_await asio::this_coro::executor);
  co_return ok_reply("Shutting down");
}

}  // namespace velkaro::daemon::control
