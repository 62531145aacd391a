#include "daemon/service/client_messages.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include <asio/this_coro.hpp>

#include "daemon/log_ring.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/service/client_pointer_reports.hpp"
#include "daemon/service_log.hpp"
#include "daemon/status.hpp"
#include "daemon/topology/layout_state.hpp"
#include "daemon/topology/peer_topology.hpp"
#include "daemon/topology/server_topology_merge.hpp"
#include "daemon/transfer/serve_offer_connection.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::daemon::service {

namespace proto = core::protocol;
namespace rec = ipc::records;
namespace ev = ipc::messages::event;

namespace {

void input_event(ClientSessionValues& s, const core::InputEvent& event, bool input_enabled) {
  if (s.injector && (input_enabled || s.injector->is_held_input(event))) {
    auto injected = s.injector->inject_tracked(event);
    if (!injected && s.received_events % 100 == 0) {
      service_log().warn("Failed to inject input event: {}", injected.error().text());
    }
  }
  ++s.received_events;
}

asio::awaitable<AfterMessage> mouse_move(ClientSessionValues& s, const core::MouseMoveEvent& move,
                                         bool input_enabled) {
  if (input_enabled && s.injector) {
    if (s.server_takes_held && !co_await pointer_held_check(s)) co_return AfterMessage::kEndLoop;
    if (s.server_takes_kept && !co_await pointer_kept_check(s)) co_return AfterMessage::kEndLoop;
    auto& injector = s.injector->injector();
    auto moved = s.pointer.held.held_reported ? injector.move_relative(move.dx, move.dy)
                                              : injector.move_by(move.dx, move.dy);
    if (!moved && s.received_events % 100 == 0) {
      service_log().warn("Failed to inject mouse move: {}", moved.error().text());
    }
  }
  ++s.received_events;
  s.pointer.dx_since_switch += move.dx;
  s.pointer.dy_since_switch += move.dy;
  ++s.pointer.moves_since_switch;
  s.pointer.last_move = s.clock->now();
  if (input_enabled) co_await pointer_move_report(s);
  co_return AfterMessage::kGoOn;
}

void clipboard_chunk(ClientSessionValues& s, proto::ClipboardChunk chunk) {
  auto outcome = proto::reassemble_clipboard_chunk(s.reassembly, std::move(chunk));
  if (auto* refused = std::get_if<proto::ChunkRefused>(&outcome)) {
    service_log().warn("Clipboard from the server: {}", refused->reason);
  } else if (auto* complete = std::get_if<proto::ChunkComplete>(&outcome)) {
    // A closed inbox drops the content.
    (void)s.clipboard_inbox.try_send(clipboard::Received{std::move(complete->content)});
  }
}

asio::awaitable<void> switch_to(ClientSessionValues& s, const proto::SwitchMessage& to,
                                bool input_enabled) {
  const bool here = to.to_machine == s.machine_id;
  s.pointer.reset_on_switch();
  std::optional<ReferencePoint> origin;
  {
    auto guard = co_await s.state->write();
    if (guard->input_here != here) {
      guard->input_here = here;
      co_await store_status(s.snapshot, build_daemon_status(*guard));
      s.events.send(ev::InputTransferChanged{here && input_enabled});
    }
    origin = guard->reference_point;
  }
  if (s.injector) {
    if (here) {
      const std::int64_t ox = origin ? origin->origin_x : 0;
      const std::int64_t oy = origin ? origin->origin_y : 0;
      const auto x = saturate_position(to.cursor_x + ox);
      const auto y = saturate_position(to.cursor_y + oy);
      service_log().debug("Input entered; cursor to ({}, {})", x, y);
      if (input_enabled) {
        auto& injector = s.injector->injector();
        if (auto placed = injector.set_cursor_position(x, y); !placed) {
          service_log().warn("Failed to position cursor on entry: {}", placed.error().text());
        }
        if (injector.set_cursor_visible(true)) s.injector->cursor_hidden = false;
        co_await pointer_entry_report(s);
      }
    } else {
      service_log().debug("Input left for machine {}", to.to_machine);
      s.injector->release_held_input();
      if (auto hidden = s.injector->injector().set_cursor_visible(false)) {
        s.injector->cursor_hidden = true;
      } else {
        service_log().warn("Failed to hide cursor: {}", hidden.error().text());
      }
    }
  }
  if (!here) (void)s.clipboard_inbox.try_send(clipboard::SendLocal{});
}

asio::awaitable<void> topology_update(ClientSessionValues& s, proto::TopologySnapshot snapshot) {
  std::string machine_name;
  bool input_enabled = true;
  std::optional<rec::TopologyMachine> own;
  {
    auto guard = co_await s.state->read();
    machine_name = guard->machine_name;
    input_enabled = guard->input_enabled;
    auto shown = topology::export_topology(*guard);
    auto local = std::find_if(shown.machines.begin(), shown.machines.end(),
                              [](const auto& m) { return m.is_local; });
    if (local != shown.machines.end()) own = std::move(*local);
  }
  const std::size_t machines = snapshot.machines.size();
  std::size_t monitors = 0;
  for (const auto& m : snapshot.machines) monitors += m.monitors.size();

  rec::TopologyData merged;
  merged.machines = topology::topology_machines_from_snapshot(std::move(snapshot.machines));
  for (auto& c : snapshot.connections) {
    merged.connections.push_back(
        rec::TopologyConnection{std::move(c.from_monitor), std::move(c.from_edge),
                                std::move(c.to_monitor), std::move(c.to_edge)});
  }
  topology::merge_server_topology(merged, s.peer_id, machine_name, s.server_name, input_enabled,
                                  own ? own->monitors : std::vector<rec::TopologyMonitor>{});
  const bool any_local = std::any_of(merged.machines.begin(), merged.machines.end(),
                                     [](const auto& m) { return m.is_local; });
  if (!any_local && own) {
    // The server's layout does not list this machine: it stays shown.
    own->id = "local";
    own->is_local = true;
    own->status = "connected";
    own->input_enabled = input_enabled;
    for (auto& m : own->monitors) m.machine_id = "local";
    merged.machines.push_back(std::move(*own));
  }
  {
    auto guard = co_await s.state->write();
    topology::apply_topology_data(*guard, merged);
    co_await store_status(s.snapshot, build_daemon_status(*guard));
  }
  s.events.send(ev::TopologyUpdated{std::move(merged)});
  co_await push_daemon_log(
      s.state, s.events, "info", "Topology",
      fmt::format("Applied topology update from server: {} machines, {} monitors", machines,
                  monitors));
}

// The serving task is not tied to this session: it lives until the server
// closes its connection, even when the input connection ends first.
asio::awaitable<void> serve_offer(ClientSessionValues& s, const proto::ServeOfferMessage& offer) {
  network::DataTarget target{s.server_fingerprint, s.server_address, s.identity, s.machine_id};
  auto runs_on = s.tasks;
  if (!runs_on) runs_on = co_await asio::this_coro::executor;
  const auto beside = network::new_connection_strand(runs_on);
  runtime::spawn(beside, transfer::serve_offer_connection(std::move(target), s.offers, offer.token),
                 "serve offer");
}

}  // namespace

asio::awaitable<AfterMessage> handle_server_message(ClientSessionValues& s, proto::Message message,
                                                    bool input_enabled) {
  if (auto* event = std::get_if<core::InputEvent>(&message)) {
    input_event(s, *event, input_enabled);
  } else if (auto* move = std::get_if<core::MouseMoveEvent>(&message)) {
    co_return co_await mouse_move(s, *move, input_enabled);
  } else if (auto* chunk = std::get_if<proto::ClipboardChunk>(&message)) {
    clipboard_chunk(s, std::move(*chunk));
  } else if (auto* to = std::get_if<proto::SwitchMessage>(&message)) {
    co_await switch_to(s, *to, input_enabled);
  } else if (auto* update = std::get_if<proto::TopologyUpdateMessage>(&message)) {
    co_await topology_update(s, std::move(update->topology));
  } else if (std::holds_alternative<proto::InputEnabledMessage>(message)) {
    service_log().debug("Received input status from server");
  } else if (std::holds_alternative<proto::Ping>(message)) {
    service_log().trace("Received ping from server");
    const proto::Message pong{proto::Pong{}};
    auto answered = co_await s.send(pong);
    if (!answered) {
      service_log().error("Failed to answer the server's ping: {}", answered.error().text());
      co_return AfterMessage::kEndLoop;
    }
  } else if (std::holds_alternative<proto::Pong>(message)) {
    service_log().trace("Received pong from server");
  } else if (std::holds_alternative<proto::Goodbye>(message)) {
    service_log().info("Server sent goodbye");
    co_return AfterMessage::kEndLoop;
  } else if (auto* notice = std::get_if<proto::NoticeMessage>(&message)) {
    s.events.send(ev::Notice{std::move(notice->title), std::move(notice->body)});
  } else if (auto* offer = std::get_if<proto::ServeOfferMessage>(&message)) {
    co_await serve_offer(s, *offer);
  } else {
    // Hello, Welcome, MonitorUpdate, DataOpen, PairingNonce, PointerHeld
    // and PointerKept mean nothing from a server.
    service_log().debug("Received unhandled message type");
  }
  co_return AfterMessage::kGoOn;
}

}  // namespace velkaro::daemon::service
