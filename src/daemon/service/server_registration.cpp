// The accepted client's registration, its message loop and its removal.
#include <fmt/format.h>
#include <algorithm>
#include <utility>

#include <asio/experimental/awaitable_operators.hpp>

#include "core/protocol/clipboard_chunks.hpp"
#include "core/protocol/message_text.hpp"
#include "core/topology/pointer_crossing.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/network/frame_reader.hpp"
#include "daemon/network/handshake.hpp"
#include "daemon/network/hello_exchange.hpp"
#include "daemon/network/link_stream.hpp"
#include "daemon/network/peer_link.hpp"
#include "daemon/service/client_topology.hpp"
#include "daemon/service/server_session_steps.hpp"
#include "daemon/service_log.hpp"
#include "daemon/status.hpp"
#include "daemon/topology/layout_state.hpp"
#include "daemon/topology/topology_publish.hpp"
#include "runtime/fnv1a.hpp"

namespace velkaro::daemon::service {

namespace proto = core::protocol;
namespace net = network;
namespace ev = ipc::messages::event;
namespace rec = ipc::records;

namespace {

// What the session adds once its client is registered.
struct Registered {
  ClientSession session;
  std::shared_ptr<net::TlsStream> stream;
  net::PeerLink link;
  std::shared_ptr<std::atomic<bool>> pointer_held;
  std::shared_ptr<std::atomic<bool>> pointer_kept;
  proto::ClipboardReassembly clipboard;
};

core::MonitorId client_monitor_id(const std::string& peer_id, core::MonitorId wire_id) {
  return core::MonitorId{
      runtime::nonzero_fnv1a_64(fmt::format("{}-mon-{}", peer_id, wire_id.value))};
}

std::string size_text(std::uint64_t n) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = kKiB * 1024;
  constexpr std::uint64_t kGiB = kMiB * 1024;
  if (n < kKiB) return fmt::format("{} bytes", n);
  if (n < kMiB) return fmt::format("{} KB", n / kKiB);
  if (n < kGiB) return fmt::format("{:.1f} MB", static_cast<double>(n) / kMiB);
  return fmt::format("{:.1f} GB", static_cast<double>(n) / kGiB);
}

asio::awaitable<void> push(const ServerSessionInputs& in, const char* level, const char* source,
                           std::string text) {
  co_await push_daemon_log(in.state, in.events, level, source, std::move(text));
}

void send_event(const ServerSessionInputs& in, ipc::messages::IpcEvent event) {
  auto events = in.events;
  events.send(std::move(event));
}

void send_clipboard(const ServerSessionInputs& in, clipboard::ServerClipboardEvent item) {
  auto queue = in.clipboard;
  (void)queue.try_send(std::move(item));
}

// Takes the client out of the state's lists and the layout. False when a
// newer session of the same machine owns the records, which then stay.
asio::awaitable<bool> remove_client_records(const ClientSession& s, const ServerSessionInputs& in) {
  auto guard = co_await in.state->write();
  auto& state = *guard;
  const bool elsewhere = std::ranges::any_of(state.connected_peers, [&](const auto& p) {
    return p.id == s.peer_id && p.address != s.address;
  });
  if (elsewhere) {
    service_log().info(
        "Client {} reconnected from another address; leaving its new session in place",
        s.machine_name);
    co_return false;
  }
  std::erase_if(state.connected_peers,
                [&](const auto& p) { return p.id == s.peer_id && p.address == s.address; });
  const bool still_asking =
      std::ranges::any_of(state.pending_requests, [&](const auto& r) { return r.id == s.peer_id; });
  if (!still_asking) state.machine_names.erase(s.peer_id);
  std::erase_if(state.topology.monitors,
                [&](const auto& entry) { return entry.second.machine_id == s.machine_id; });
  if (state.topology.active_machine == s.machine_id) {
    state.topology.active_machine = core::kLocalMachine;
    service_log().info("Active machine disconnected, switching back to local");
  }
  topology::publish_portal_segments(state);
  co_await store_status(in.snapshot, build_daemon_status(state));
  co_return true;
}

// The end of a session that registered its client, or tried to: records,
// table entry, events and the ring.
asio::awaitable<void> end_session(const ClientSession& s, const net::PeerLink* link,
                                  const ServerSessionInputs& in) {
  if (link) net::link_set_close_reason(*link, net::LinkEndReason::ConnectionClosed);
  if (!co_await remove_client_records(s, in)) co_return;
  if (link) {
    auto table = co_await in.share->clients->lock();
    const auto it = table->find(s.machine_id);
    if (it != table->end() && &it->second.link.shared() == &link->shared()) table->erase(it);
  }
  send_event(in, ev::PeerDisconnected{s.peer_id});
  send_clipboard(in, clipboard::MachineLeft{s.machine_id});
  co_await broadcast_topology_to_clients(in.state);
  co_await push(in, "warn", "Network", fmt::format("Client {} disconnected", s.machine_name));
}

asio::awaitable<void> on_monitor_update(Registered& r, const proto::MonitorUpdateMessage& update,
                                        const ServerSessionInputs& in) {
  const auto& s = r.session;
  if (auto problem = peer_bounds_problem(s.machine_name, update.monitors)) {
    co_await push(in, "warn", "Network",
                  fmt::format("Refused a connection from {}: {}", s.address, *problem));
    co_return;
  }
  auto monitors = control_monitors(s.peer_id, update.monitors);
  const auto count = monitors.size();
  rec::TopologyData layout;
  bool reapplied = false;
  {
    auto guard = co_await in.state->write();
    for (auto& peer : guard->connected_peers) {
      if (peer.id == s.peer_id) {
        peer.monitors = std::move(monitors);
        break;
      }
    }
    layout = topology::export_topology(*guard);
    if (guard->ui_topology) {
      topology::apply_topology_data(*guard, layout);
      reapplied = true;
    }
    co_await store_status(in.snapshot, build_daemon_status(*guard));
  }
  if (reapplied) {
    co_await topology::publish_topology_change(std::move(layout), in.state, in.events);
  } else {
    send_event(in, ev::TopologyUpdated{std::move(layout)});
    co_await broadcast_topology_to_clients(in.state);
  }
  co_await push(in, "info", "Topology",
                fmt::format("{} reports {} monitors", s.machine_name, count));
}

asio::awaitable<void> on_input_enabled(const ClientSession& s, bool enabled,
                                       const ServerSessionInputs& in) {
  std::optional<rec::ConnectedPeer> changed;
  {
    auto guard = co_await in.state->write();
    for (auto& peer : guard->connected_peers) {
      if (peer.id != s.peer_id) continue;
      peer.input_enabled = enabled;
      changed = peer;
      break;
    }
    if (changed) co_await store_status(in.snapshot, build_daemon_status(*guard));
  }
  if (changed) send_event(in, ev::PeerConnected{std::move(*changed)});
}

asio::awaitable<void> on_clipboard(Registered& r, proto::ClipboardChunk chunk,
                                   const ServerSessionInputs& in) {
  const auto& s = r.session;
  auto outcome = proto::reassemble_clipboard_chunk(r.clipboard, std::move(chunk));
  if (auto* refused = std::get_if<proto::ChunkRefused>(&outcome)) {
    service_log().warn("Clipboard from {}: {}", s.machine_name, refused->reason);
    co_return;
  }
  auto* complete = std::get_if<proto::ChunkComplete>(&outcome);
  if (!complete) co_return;
  co_await push(
      in, "info", "Clipboard",
      fmt::format("Received {} from {}", size_text(complete->content.size()), s.machine_name));
  send_clipboard(in, clipboard::ReceivedFrom{std::move(complete->content), s.machine_id});
}

enum class Next { kGoOn, kExit };

asio::awaitable<Next> act_on(Registered& r, proto::Message message, const ServerSessionInputs& in) {
  const auto& s = r.session;
  auto& log = service_log();
  if (std::holds_alternative<core::InputEvent>(message)) {
    log.debug("Received input event from client: {}", proto::diagnostic_text(message));
  } else if (const auto* move = std::get_if<core::MouseMoveEvent>(&message)) {
    log.debug("Received mouse move from client: dx={}, dy={}", move->dx, move->dy);
  } else if (auto* chunk = std::get_if<proto::ClipboardChunk>(&message)) {
    co_await on_clipboard(r, std::move(*chunk), in);
  } else if (const auto* update = std::get_if<proto::MonitorUpdateMessage>(&message)) {
    co_await on_monitor_update(r, *update, in);
  } else if (std::holds_alternative<proto::TopologyUpdateMessage>(message)) {
    log.debug("Ignoring the layout {} sent", s.machine_name);
  } else if (const auto* enabled = std::get_if<proto::InputEnabledMessage>(&message)) {
    co_await on_input_enabled(s, enabled->enabled, in);
  } else if (std::holds_alternative<proto::Ping>(message)) {
    log.trace("Received ping from {}", s.peer_id);
    (void)net::try_queue_frame(r.link, proto::encode_message(proto::Message{proto::Pong{}}));
  } else if (std::holds_alternative<proto::Pong>(message)) {
    log.trace("Received pong from {}", s.peer_id);
  } else if (std::holds_alternative<proto::Goodbye>(message)) {
    log.info("Client {} said goodbye", s.address);
    co_return Next::kExit;
  } else if (auto* notice = std::get_if<proto::NoticeMessage>(&message)) {
    send_clipboard(in, clipboard::RelayNotice{std::move(notice->title), std::move(notice->body)});
  } else if (const auto* held = std::get_if<proto::PointerHeldMessage>(&message)) {
    log.debug("{} reports its pointer {}", s.machine_name,
              held->held ? "held by an application" : "let go of");
    r.pointer_held->store(held->held);
    if (!held->held && held->cursor_x && held->cursor_y) {
      auto guard = co_await in.state->write();
      core::set_cursor_relative(guard->topology, s.machine_id, *held->cursor_x, *held->cursor_y);
    }
  } else if (const auto* kept = std::get_if<proto::PointerKeptMessage>(&message)) {
    log.debug("{} reports an application that keeps the pointer {}", s.machine_name,
              kept->kept ? "in front" : "no longer in front");
    r.pointer_kept->store(kept->kept);
  } else {
    log.debug("Unhandled message type from {}", s.peer_id);
  }
  co_return Next::kGoOn;
}

asio::awaitable<void> message_loop(Registered& r, const ServerSessionInputs& in) {
  using namespace asio::experimental::awaitable_operators;
  const auto& s = r.session;
  // Frames that came together are taken from one read, one by one. The
  // link's writer took the TLS session over, so the stream is read through
  // a DataStream.
  net::FrameReader reader(1, net::kMaxFrameLength);
  net::DataStream stream(*r.stream);
  for (;;) {
    auto raced =
        co_await (net::wait_link_change(net::link_handle_clone(r.link)) || reader.read(stream));
    if (raced.index() == 0) {
      service_log().info("Connection of {} ended: {}", s.machine_name,
                         net::link_end_text(std::get<0>(raced)));
      co_return;
    }
    auto frame = std::get<1>(std::move(raced));
    // An aborted session ends where it waits, without its end steps.
    if (frame.code == asio::error::operation_aborted) throw asio::system_error(frame.code);
    if (frame.kind == net::FrameRead::kBadLength) {
      service_log().info("Client {} disconnected: invalid frame length {}", s.address,
                         frame.length);
      co_return;
    }
    if (frame.kind != net::FrameRead::kFrame) {
      service_log().info("Client {} disconnected: {}", s.address, frame.error);
      co_return;
    }
    net::mark_link_heard(r.link);
    auto message = proto::decode_message(frame.payload);
    if (!message) {
      service_log().debug("Skipped a message from {} that this release cannot read: {}", s.peer_id,
                          message.error().text());
      continue;
    }
    if (co_await act_on(r, std::move(*message), in) == Next::kExit) co_return;
  }
}

}  // namespace

asio::awaitable<Result<void>> register_and_serve(ClientSession session,
                                                 std::shared_ptr<net::TlsStream> stream,
                                                 const ServerSessionInputs& in) {
  const auto& s = session;
  {
    auto guard = co_await in.state->write();
    guard->machine_names.insert_or_assign(s.peer_id, s.machine_id);
    for (const auto& m : s.hello.monitors) {
      core::Monitor monitor;
      monitor.id = client_monitor_id(s.peer_id, m.id);
      monitor.machine_id = s.machine_id;
      monitor.name = m.name;
      monitor.width = m.width;
      monitor.height = m.height;
      monitor.scale = m.scale;
      core::insert_monitor(guard->topology, std::move(monitor));
    }
    service_log().info("Added {} monitors from machine {} to topology", s.hello.monitors.size(),
                       s.machine_id);
    // A saved layout gives the new displays their places and links.
    if (guard->ui_topology)
      topology::apply_topology_data(*guard, topology::export_topology(*guard));
  }
  proto::WelcomeMessage welcome;
  {
    auto guard = co_await in.state->read();
    std::vector<proto::MonitorInfo> local;
    for (const auto* m : core::machine_monitors(guard->topology, core::kLocalMachine)) {
      local.push_back(
          proto::MonitorInfo{m->id, m->name, m->x, m->y, m->width, m->height, m->scale});
    }
    welcome = net::make_welcome(guard->machine_name, std::move(local));
  }
  // Named first: g++ 12 may destroy a braced temporary inside a co_await
  // expression twice.
  const proto::Message welcome_message{std::move(welcome)};
  auto sent = co_await send_client_frame(*stream, welcome_message);
  if (!sent) {
    // Nothing of the machine may stay listed.
    co_await end_session(s, nullptr, in);
    co_return std::unexpected(std::move(sent.error()));
  }

  Registered r{std::move(session),
               stream,
               net::spawn_tls_link(stream, *in.clock),
               std::make_shared<std::atomic<bool>>(false),
               std::make_shared<std::atomic<bool>>(false),
               {}};
  {
    network::ClientEntry entry{r.session.peer_id,       r.session.machine_name,
                               r.session.fingerprint,   net::link_handle_clone(r.link),
                               r.session.answers_pings, r.pointer_held,
                               r.pointer_kept};
    auto table = co_await in.share->clients->lock();
    auto [it, inserted] = table->try_emplace(r.session.machine_id, entry);
    if (!inserted) {
      net::link_set_close_reason(it->second.link, net::LinkEndReason::MachineConnectedAgain);
      it->second = std::move(entry);
    }
    service_log().info("Client {} registered as machine {} for input forwarding",
                       r.session.machine_name, r.session.machine_id);
  }
  // The user sees the machine listed before it is in the table, and may
  // disconnect it in between: that request found nothing to end, so the
  // session ends here when the machine is no longer listed.
  bool still_listed = false;
  {
    auto guard = co_await in.state->read();
    still_listed = std::ranges::any_of(guard->connected_peers, [&](const auto& p) {
      return p.id == r.session.peer_id && p.address == r.session.address;
    });
  }
  if (!still_listed) {
    (void)net::try_queue_frame(r.link, proto::encode_message(proto::Goodbye{}));
    net::link_close(r.link);
    service_log().info("Disconnected {} at the server's request", r.session.machine_name);
  }
  co_await broadcast_topology_to_clients(in.state);
  co_await push(
      in, "info", "Topology",
      fmt::format("Broadcast current topology after {} connected", r.session.machine_name));

  co_await message_loop(r, in);
  co_await end_session(r.session, &r.link, in);
  co_return Result<void>{};
}

}  // namespace velkaro::daemon::service
