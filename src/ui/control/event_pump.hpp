#pragma once
// The event pump: the one long-running task that takes the daemon's events
// out of the shared client and turns each into what the user sees (a named
// page event, a log entry of its own, a notification, the copy progress or
// a tray refresh). Asking for a live client on every pass is also what
// keeps the program connected, and reconnects it, while no command runs.
//
// A pass drains the client's event queue under the holder's lock, releases
// the lock, and only then handles the events, one by one in their order of
// arrival, so that commands and the tray can use the client meanwhile.
// Texts from other machines (names, notices, reasons) leave the pump only
// as JSON data or as plain notification text.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "ipc/messages/ipc_event.hpp"
#include "runtime/clock.hpp"
#include "ui/control/client_slot.hpp"
#include "ui/shell/page_event_sink.hpp"

namespace velkaro::ui {

// Where the pump's results go besides the page events. Each routine handles
// its own failures; an empty one does nothing.
struct PumpOutlets {
  // Sends page events to every window; a failed emit is ignored.
  shell::PageEventSink* pages = nullptr;
  // Refreshes the tray from the daemon's status; awaited before the next
  // event is handled.
  std::function<asio::awaitable<void>()> refresh_tray_status;
  // A desktop notification with a title and a body.
  std::function<void(std::string_view title, std::string_view body)> show_notification;
  // The incoming copy's progress, to the window "main" only.
  std::function<void(std::string_view name, std::uint64_t received, std::uint64_t total)>
      emit_copy_progress;
  // Wall time for the pump's log entries.
  runtime::Clock* clock = &runtime::system_clock();
};

// The time between two passes.
inline constexpr std::chrono::milliseconds kPumpPassPeriod{100};

// Handles one daemon event as the dispatch table says.
asio::awaitable<void> handle_daemon_event(ipc::messages::IpcEvent event,
                                          const PumpOutlets& outlets);

// The events queued in the slot's client, drained in order under the
// holder's lock (connecting first when no client is up); none when no
// connection can be made.
asio::awaitable<std::vector<ipc::messages::IpcEvent>> drain_daemon_events(const ClientSlot& slot);

// One pass: drain, release the lock, handle every event in order.
asio::awaitable<void> pump_pass(const ClientSlot& slot, const PumpOutlets& outlets);

// Pass after pass, `kPumpPassPeriod` of the slot's clock apart; never ends
// unless cancelled.
asio::awaitable<void> daemon_event_pump(const ClientSlot& slot, PumpOutlets outlets);

}  // namespace velkaro::ui
