#include "ui/control/event_pump.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "ipc/json/writer.hpp"
#include "ui/control/page_records.hpp"
#include "ui/control/request_helpers.hpp"

namespace velkaro::ui {

namespace {

namespace event = ipc::messages::event;
namespace records = ipc::records;

void emit(const PumpOutlets& outlets, std::string_view name, std::string_view payload) {
  // A failed emit is dropped: the page catches up with the next status.
  if (outlets.pages) (void)outlets.pages->emit_to_pages(name, payload);
}

std::string json_text(std::string_view text) {
  std::string out;
  ipc::json::append_quoted(out, text);
  return out;
}

std::uint64_t wall_millis(const runtime::Clock& clock) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(clock.unix_millis(), 0));
}

// A log entry of the pump's own; the id's time and the entry's time are
// read one after the other, so they may differ by a millisecond.
records::DaemonLogEntry pump_entry(const PumpOutlets& outlets, std::string_view suffix,
                                   std::string_view level, std::string_view source,
                                   std::string message) {
  records::DaemonLogEntry entry;
  entry.id = fmt::format("{}-{}", wall_millis(*outlets.clock), suffix);
  entry.timestamp_ms = wall_millis(*outlets.clock);
  entry.level = level;
  entry.source = source;
  entry.message = std::move(message);
  return entry;
}

void emit_log(const PumpOutlets& outlets, records::DaemonLogEntry entry) {
  emit(outlets, "daemon-log", log_entry_json(std::move(entry)));
}

asio::awaitable<void> refresh_tray(const PumpOutlets& outlets) {
  if (outlets.refresh_tray_status) co_await outlets.refresh_tray_status();
}

}  // namespace

asio::awaitable<void> handle_daemon_event(ipc::messages::IpcEvent daemon_event,
                                          const PumpOutlets& outlets) {
  if (auto* e = std::get_if<event::StatusChanged>(&daemon_event)) {
    emit(outlets, "daemon-status", daemon_status_json(std::move(e->record)));
    co_await refresh_tray(outlets);
  } else if (auto* e = std::get_if<event::ConnectionRequest>(&daemon_event)) {
    emit(outlets, "connection-request", pending_request_json(std::move(e->record)));
    emit(outlets, "pending-requests-updated", "null");
  } else if (auto* e = std::get_if<event::PeerConnected>(&daemon_event)) {
    emit(outlets, "peer-connected", json_text(e->record.name));
    emit(outlets, "topology-updated", "null");
  } else if (auto* e = std::get_if<event::PeerDisconnected>(&daemon_event)) {
    emit(outlets, "peer-disconnected", json_text(e->peer_id));
    emit(outlets, "topology-updated", "null");
  } else if (auto* e = std::get_if<event::ServerDiscovered>(&daemon_event)) {
    emit(outlets, "server-discovered", discovered_server_json(std::move(e->record)));
  } else if (auto* e = std::get_if<event::ServerPausing>(&daemon_event)) {
    emit_log(outlets, pump_entry(outlets, "server-pausing", "warn", "Server",
                                 fmt::format("Server {} pausing: {}", e->server_id, e->message)));
  } else if (auto* e = std::get_if<event::ServerStopping>(&daemon_event)) {
    emit_log(outlets, pump_entry(outlets, "server-stopping", "warn", "Server",
                                 fmt::format("Server {} stopping", e->server_id)));
  } else if (auto* e = std::get_if<event::DisconnectedFromServer>(&daemon_event)) {
    emit_log(outlets, pump_entry(outlets, "server-disconnected", "warn", "Network",
                                 fmt::format("Disconnected from {}: {}", e->server_id, e->reason)));
    emit(outlets, "topology-updated", "null");
  } else if (auto* e = std::get_if<event::ConnectedToServer>(&daemon_event)) {
    emit_log(outlets, pump_entry(outlets, "server-connected", "info", "Network",
                                 fmt::format("Connecting to {} at {}:{}", e->server.name,
                                             e->server.address, e->server.port)));
  } else if (auto* e = std::get_if<event::InputEnabledChanged>(&daemon_event)) {
    emit(outlets, "capture-status", e->enabled ? "true" : "false");
  } else if (auto* e = std::get_if<event::InputTransferChanged>(&daemon_event)) {
    emit(outlets, "input-transferred", e->transferred ? "true" : "false");
    co_await refresh_tray(outlets);
  } else if (auto* e = std::get_if<event::Notice>(&daemon_event)) {
    if (outlets.show_notification) outlets.show_notification(e->title, e->body);
  } else if (auto* e = std::get_if<event::CopyProgress>(&daemon_event)) {
    if (outlets.emit_copy_progress) outlets.emit_copy_progress(e->name, e->received, e->total);
  } else if (std::holds_alternative<event::Shutdown>(daemon_event)) {
    emit(outlets, "daemon-error", json_text("Daemon shutdown"));
  } else if (std::holds_alternative<event::TopologyUpdated>(daemon_event)) {
    // The page asks for the layout itself; the event's layout is not passed on.
    emit(outlets, "topology-updated", "null");
  } else if (auto* e = std::get_if<event::DaemonLog>(&daemon_event)) {
    emit_log(outlets, std::move(e->record));
  } else if (auto* e = std::get_if<event::InputPosition>(&daemon_event)) {
    emit(outlets, "input-position", input_position_json(input_position_payload(std::move(*e))));
  }
}

asio::awaitable<std::vector<ipc::messages::IpcEvent>> drain_daemon_events(const ClientSlot& slot) {
  std::vector<ipc::messages::IpcEvent> drained;
  auto holder = slot.holder();
  auto held = co_await holder->lock();
  if (!co_await client_handle(*held, slot.options()) || !*held) co_return drained;
  const auto queue = (*held)->events();
  if (!queue) co_return drained;
  for (;;) {
    // The queue's own lock is taken once per event, never across handling.
    auto events = co_await queue->lock();
    auto next = events->try_receive();
    events.unlock();
    if (!next) break;
    drained.push_back(std::move(*next));
  }
  co_return drained;
}

asio::awaitable<void> pump_pass(const ClientSlot& slot, const PumpOutlets& outlets) {
  auto drained = co_await drain_daemon_events(slot);
  for (auto& daemon_event : drained) {
    co_await handle_daemon_event(std::move(daemon_event), outlets);
  }
}

asio::awaitable<void> daemon_event_pump(const ClientSlot& slot, PumpOutlets outlets) {
  for (;;) {
    co_await pump_pass(slot, outlets);
    co_await slot.options().clock->sleep_for(kPumpPassPeriod);
  }
}

}  // namespace velkaro::ui
