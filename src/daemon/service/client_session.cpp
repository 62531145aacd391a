#include "daemon/service/client_session.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/address.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/topology/topology_conversion.hpp"
#include "core/topology/topology_ids.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/network/client_link_io.hpp"
#include "daemon/network/connection.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/network/handshake.hpp"
#include "daemon/network/hello_exchange.hpp"
#include "daemon/network/version_exchange.hpp"
#include "daemon/security/pairing_code.hpp"
#include "daemon/security/trust.hpp"
#include "daemon/service/client_handshake.hpp"
#include "daemon/service/client_loop.hpp"
#include "daemon/service/client_session_values.hpp"
#include "daemon/service_log.hpp"
#include "daemon/settings/settings_setters.hpp"
#include "daemon/status.hpp"
#include "runtime/logging.hpp"
#include "runtime/run_on.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_set.hpp"

namespace velkaro::daemon::service {

namespace proto = core::protocol;
namespace rec = ipc::records;
namespace ev = ipc::messages::event;
using asio::ip::tcp;
using network::read_server_frames;
using network::send_with_timeout;

namespace {

asio::awaitable<void> refresh(const DaemonState& state, const StatusSnapshot& snapshot) {
  co_await store_status(snapshot, build_daemon_status(state));
}

std::unexpected<ClientSessionError> failed(Error error) {
  return std::unexpected(ClientSessionError{std::move(error), false});
}

// "[::1]" is looked up as "::1"; the brackets stay everywhere else.
std::string lookup_host(const std::string& host) {
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return host;
  std::string inside = host.substr(1, host.size() - 2);
  std::error_code ec;
  (void)asio::ip::make_address_v6(inside, ec);
  return ec ? host : inside;
}

// Closes the link when the session ends however it ends, so that the frame
// reader, which shares the stream, stops too.
struct StreamCloser {
  std::shared_ptr<network::TlsStream> stream;
  ~StreamCloser() {
    std::error_code ignored;
    stream->lowest_layer().close(ignored);
  }
};

struct Connected {
  network::ServerConnection link;
  std::shared_ptr<network::TlsStream> stream;
  std::shared_ptr<const security::LocalIdentity> identity;
  bool first_contact = false;
  // Where the tasks the session starts run: the threads it was started on.
  asio::any_io_executor tasks;
};

// Everything after the TLS handshake, on the stream's strand.
asio::awaitable<ClientSessionResult> run_on_link(ClientSessionStart start, Connected c) {
  auto& state = start.state;
  auto& clock = *start.clock;
  StreamCloser closer{c.stream};
  const std::string& host = start.host;
  const std::string& own_fp = c.identity->fingerprint;
  const std::string& server_fp = c.link.server_fingerprint;

  {
    auto guard = co_await state->write();
    guard->shown_pairing_code.reset();
    guard->awaiting_approval = true;
    co_await refresh(*guard, start.snapshot);
  }
  proto::HelloMessage hello;
  {
    auto guard = co_await state->read();
    const auto& configured = guard->settings.machine_id;
    const core::MachineId id =
        configured && *configured != 0 ? *configured : core::text_id_hash(guard->machine_name);
    hello = network::make_client_hello(id, guard->machine_name,
                                       core::local_monitor_update(guard->topology, id).monitors);
  }
  const core::MachineId machine_id = hello.machine_id;

  std::string code = security::legacy_pairing_code(own_fp, server_fp);
  const network::CodeNotice notice =
      [&](const network::PairingOutcome& o) -> asio::awaitable<void> {
    code = o.code;
    {
      auto guard = co_await state->write();
      guard->shown_pairing_code = o.code;
      guard->shown_code_legacy = o.legacy;
      co_await refresh(*guard, start.snapshot);
    }
    if (c.first_contact) {
      co_await push_daemon_log(state, start.events, "info", "Network",
                               network::pairing_code_entry(host, o.code, o.legacy));
    }
  };
  auto welcome = co_await network::client_hello_exchange(*c.stream, std::move(hello), own_fp,
                                                         server_fp, notice, clock);
  if (!welcome) co_return failed(std::move(welcome.error()));
  const auto server = record_handshake_peer(c.link, std::move(*welcome));
  service_log().info("Connected to server: {} (Velkaro {})", server.machine_name,
                     server.app_version);

  const std::string address = network::socket_address_text(c.link.server_address);
  {
    auto guard = co_await state->write();
    guard->awaiting_approval = false;
    settings::pin_server_key(guard->settings, host, server_fp);
    co_await refresh(*guard, start.snapshot);
  }
  co_await push_daemon_log(state, start.events, "info", "Network",
                           "Connected to server " + server.machine_name + " at " + address);

  rec::ConnectedPeer peer;
  peer.id = "peer-" + machine_id_text(address);
  peer.name = server.machine_name;
  peer.address = address;
  for (const auto& m : server.monitors) {
    peer.monitors.push_back(rec::MonitorInfo{peer.id + "-mon-" + std::to_string(m.id.value), m.name,
                                             m.x, m.y, m.width, m.height, m.scale});
  }
  peer.input_enabled = true;
  peer.code = code;
  peer.encryption = c.link.encryption;
  peer.paired = true;
  {
    auto guard = co_await state->write();
    std::erase_if(guard->connected_peers, [&](const auto& p) { return p.id == peer.id; });
    guard->connected_peers.push_back(peer);
    guard->client_peer_id = peer.id;
    co_await refresh(*guard, start.snapshot);
  }
  start.events.send(ev::PeerConnected{peer});

  ClientSessionValues s;
  s.state = state;
  s.events = start.events;
  s.snapshot = start.snapshot;
  s.clock = start.clock;
  auto stream = c.stream;
  s.send = [stream, &clock](const proto::Message& m) {
    return send_with_timeout(*stream, m, clock);
  };
  if (auto injector = start.make_injector ? start.make_injector()
                                          : Result<input::ClientInjector>(fail("no injector"))) {
    service_log().info("Input injector ready - will inject events from server");
    s.injector.emplace(std::move(*injector));
  } else {
    service_log().warn("Failed to create input injector: {} - running without input injection",
                       injector.error().text());
  }
  s.machine_id = machine_id;
  s.server_name = server.machine_name;
  s.peer_id = peer.id;
  s.server_fingerprint = server_fp;
  s.server_address = c.link.server_address;
  s.identity = c.identity;

  auto [inbox_tx, inbox_rx] = runtime::unbounded_queue<clipboard::ClientClipboardEvent>();
  auto [out_tx, out_rx] =
      runtime::bounded_queue<proto::Message>(clipboard::kClipboardOutgoingCapacity);
  s.clipboard_inbox = std::move(inbox_tx);
  clipboard::ClientClipboardStart clipboard{state,      std::move(inbox_rx),   std::move(out_tx),
                                            server_fp,  c.link.server_address, c.identity,
                                            machine_id, start.events};
  s.tasks = c.tasks;
  (void)runtime::spawn_task(c.tasks, clipboard::client_clipboard_task(std::move(clipboard)),
                            "client clipboard");
  bool input_enabled = true;
  {
    auto guard = co_await state->read();
    s.offers = guard->offers;
    input_enabled = guard->input_enabled;
  }
  s.server_takes_held = network::peer_has_feature("held-pointer", server.features);
  s.server_takes_kept = network::peer_has_feature("kept-pointer", server.features);
  // Not sent now is not sent later either, unless the value changes.
  const proto::Message status{proto::InputEnabledMessage{input_enabled}};
  (void)co_await s.send(status);

  auto [frames_tx, frames_rx] = runtime::bounded_queue<ServerFrame>(1);
  // The reader may outlive the session: once the loop has ended the turn
  // stays closed and the reader no longer touches `s`.
  auto turn = std::make_shared<InputTurn>(c.stream->get_executor());
  auto at_once = [turn, &s](ServerFrame& frame) -> asio::awaitable<AtOnce> {
    if (!turn->open()) co_return AtOnce::kHandOn;
    co_return co_await handle_frame_at_once(s, *turn, frame);
  };
  asio::co_spawn(c.stream->get_executor(),
                 read_server_frames(c.stream, std::move(frames_tx), std::move(at_once)),
                 asio::detached);
  ClientLoopInputs inputs{std::move(start.role_messages), std::move(out_rx), std::move(frames_rx),
                          input_enabled, turn};
  co_await run_client_loop(s, inputs);
  // Whoever closed the role channel (a disconnect, a new connection) has
  // taken the role's fields over already; they are left to it.
  const bool role_taken_over = inputs.role_messages.sender_gone();
  // Nothing the server pressed here stays down once the desktop program
  // learns that the input left.
  if (s.injector) s.injector->release_held_input();

  {
    auto guard = co_await state->write();
    std::erase_if(guard->connected_peers, [&](const auto& p) { return p.id == peer.id; });
    if (guard->client_peer_id == peer.id) guard->client_peer_id.reset();
    const bool input_left = std::exchange(guard->input_here, false);
    std::optional<rec::DiscoveredServer> left;
    if (!role_taken_over) {
      guard->is_idle = !guard->is_server;
      guard->client_sender.reset();
      left = std::exchange(guard->connected_server, std::nullopt);
    }
    co_await refresh(*guard, start.snapshot);
    if (input_left) start.events.send(ev::InputTransferChanged{false});
    if (left) start.events.send(ev::DisconnectedFromServer{left->id, "Connection lost"});
  }
  service_log().info("Client disconnected. Total events received: {}", s.received_events);
  co_await push_daemon_log(
      state, start.events, "warn", "Network",
      fmt::format("Disconnected from server after {} input events", s.received_events));
  co_return ClientSessionResult{};
}

}  // namespace

std::string machine_id_text(std::string_view text) {
  std::string out(text);
  std::replace_if(
      out.begin(), out.end(), [](char ch) { return ch == '.' || ch == ':'; }, '-');
  return out;
}

asio::awaitable<std::vector<tcp::endpoint>> resolve_server_address(std::string host,
                                                                   std::uint16_t port) {
  tcp::resolver resolver(co_await asio::this_coro::executor);
  std::error_code ec;
  auto results = co_await resolver.async_resolve(host, std::to_string(port),
                                                 asio::redirect_error(asio::use_awaitable, ec));
  std::vector<tcp::endpoint> out;
  if (ec) co_return out;
  for (const auto& entry : results) out.push_back(entry.endpoint());
  co_return out;
}

asio::awaitable<ClientSessionResult> client_session(ClientSessionStart start) {
  const std::string& host = start.host;
  const std::string looked_up = lookup_host(host);
  auto addresses = co_await resolve_server_address(looked_up, start.port);
  if (addresses.empty() && looked_up.find('.') == std::string::npos) {
    addresses = co_await resolve_server_address(looked_up + ".local", start.port);
  }
  if (addresses.empty()) co_return failed(Error("No computer named '" + host + "' was found"));
  std::stable_partition(addresses.begin(), addresses.end(),
                        [](const tcp::endpoint& e) { return e.address().is_v4(); });
  std::vector<std::string> texts;
  for (const auto& a : addresses) texts.push_back(network::socket_address_text(a));
  service_log().debug("{} is tried at [{}]", host, fmt::join(texts, ", "));

  Connected c;
  // A strand beside the session's own, as the link's strand is, so that the
  // tasks started there are tied neither to the link nor to this task.
  c.tasks = network::new_connection_strand(co_await asio::this_coro::executor);
  {
    auto guard = co_await start.state->read();
    if (!guard->identity) co_return failed(Error("this machine has no key"));
    c.identity = *guard->identity;
  }
  // The link lives on the input path's thread when the runtime has one: its
  // frames, the answers to them and its timers then never wait for other
  // work, and the copy that the session fetches (on the threads of the tasks
  // it starts) never waits for the link.
  auto link = co_await runtime::run_on(
      runtime::input_executor_of(c.tasks),
      network::connect_to_server(std::move(addresses), c.identity, *start.clock));
  if (!link) co_return failed(std::move(link.error()));
  c.link = std::move(*link);

  security::ServerKeyCheck check = security::ServerKeyCheck::kFirstContact;
  {
    auto guard = co_await start.state->read();
    check =
        security::check_server_key(guard->settings.known_servers, host, c.link.server_fingerprint);
  }
  if (check == security::ServerKeyCheck::kChanged) {
    {
      auto guard = co_await start.state->write();
      guard->server_key_changed = host;
      guard->server_key_presented = c.link.server_fingerprint;
      co_await refresh(*guard, start.snapshot);
    }
    co_await push_daemon_log(start.state, start.events, "error", "Network",
                             security::server_key_changed_entry(host));
    co_return std::unexpected(ClientSessionError{security::ServerKeyChanged{}.error(), true});
  }
  c.first_contact = check == security::ServerKeyCheck::kFirstContact;
  c.stream = std::shared_ptr<network::TlsStream>(std::move(c.link.stream));
  auto ex = c.stream->get_executor();
  co_return co_await runtime::run_on(ex, run_on_link(std::move(start), std::move(c)));
}

}  // namespace velkaro::daemon::service
