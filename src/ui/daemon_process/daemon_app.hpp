#pragma once

// What the daemon's child-process routines reach through the application:
// the shared state, the page events, where the daemon program is, the
// update state (once set-up has made it) and the program's own output. Cheap
// to copy; every copy refers to the same program-wide objects, which live
// until the program ends.

#include <chrono>
#include <cstdio>
#include <functional>
#include <string_view>

#include "runtime/clock.hpp"
#include "ui/app/app_state.hpp"
#include "ui/daemon_process/sidecar_program.hpp"
#include "ui/shell/page_event_sink.hpp"
#include "ui/updates/updates.hpp"

namespace velkaro::ui::daemon_process {

// The product's limits; tests drive them through the clients' clock.
struct DaemonLimits {
  // How long a started or starting daemon has to open its control port,
  // and how often the port is tried meanwhile.
  std::chrono::milliseconds start_wait{30000};
  std::chrono::milliseconds start_probe{250};
  // Asking a running daemon for its version.
  int status_attempts = 2;
  std::chrono::milliseconds status_retry{500};
  std::chrono::milliseconds status_request{1500};
  // The shutdown before an update, then the wait for the port to close.
  std::chrono::milliseconds update_shutdown{2000};
  std::chrono::milliseconds update_port_close{5000};
  std::chrono::milliseconds update_port_probe{200};
};

// Writes one line and a line end to the program's standard output (the log
// file "app.log" when the program has no console); a failed write is lost.
void write_to_stdout(std::string_view line);

struct DaemonApp {
  app::AppState& state;
  shell::PageEventSink& pages;
  SidecarProgram sidecar;
  // The update state; null until set-up has made it.
  std::function<const updates::Updates*()> updates = [] { return nullptr; };
  // Where the daemon child's output lines go.
  std::function<void(std::string_view)> write_output = write_to_stdout;
  DaemonLimits limits{};

  const ClientOptions& client_options() const { return state.client_slot.options(); }
  runtime::Clock& clock() const { return *client_options().clock; }
};

}  // namespace velkaro::ui::daemon_process
