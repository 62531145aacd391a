#pragma once
// What every line of ui-harness works with, and the form of a line handler.
// A handler gets the text after its word and answers one output line
// ("response ...", "ok", ...) or an error, printed as "error <text>".
// Handlers run one at a time, in the order of the input lines.

#include <functional>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "fake_shell.hpp"
#include "runtime/result.hpp"
#include "ui/app/app_state.hpp"
#include "ui/app/ui_settings_file.hpp"
#include "ui/control/client_slot.hpp"
#include "ui/daemon_process/daemon_app.hpp"
#include "ui/daemon_process/daemon_texts.hpp"
#include "ui/daemon_process/sidecar_program.hpp"
#include "ui/updates/updates.hpp"

namespace ui_harness {

struct Harness {
  explicit Harness(velkaro::ui::ClientOptions options)
      : state(velkaro::ui::app::load_ui_settings().daemon_lifecycle, std::move(options)) {}
  // The program's shared state, read from the settings file at start as the
  // desktop program does.
  velkaro::ui::app::AppState state;
  // One shared client for every line, as the desktop program has: the state's.
  velkaro::ui::ClientSlot& slot = state.client_slot;
  // The shell without a display; it prints what it opens, notifies and emits.
  velkaro::testing::FakeShell shell{&std::cout};
  // The update state, as set-up makes it, with nothing followed yet.
  std::unique_ptr<velkaro::ui::updates::Updates> updates = velkaro::ui::updates::new_update_state(
      std::string(velkaro::ui::daemon_process::kAppVersion), {}, "");
  // The daemon program: velkarod beside the harness unless --sidecar names one.
  velkaro::ui::daemon_process::SidecarProgram sidecar =
      velkaro::ui::daemon_process::SidecarProgram::beside_executable();

  velkaro::ui::daemon_process::DaemonApp daemon_app() {
    return {.state = state, .pages = shell, .sidecar = sidecar, .updates = [this] {
              return updates.get();
            }};
  }
};

struct LineHandler {
  std::string_view word;  // the line's first word
  asio::awaitable<velkaro::Result<std::string>> (*run)(Harness& harness, std::string_view rest);
};

// request, status, setter, topology, stop-daemon (control_lines.cpp).
std::span<const LineHandler> control_lines();
// settings, settings-set, get-status, notices (app_lines.cpp).
std::span<const LineHandler> app_lines();
// ensure-daemon, stop-for-update, kill-sidecar, lifecycle, withdraw
// (daemon_lines.cpp).
std::span<const LineHandler> daemon_lines();
// invoke (command_lines.cpp).
std::span<const LineHandler> command_lines();
// Lets go of what the invoke lines made, before the runtime ends.
void end_command_lines();

// The event pump beside the lines, started by --pump (pump_lines.cpp), and
// the tray refresh the commands start, printed as "tray-refresh".
void start_pump(Harness& harness, asio::any_io_executor executor);
void stop_pump();
std::function<void()> tray_refresh_seam(Harness& harness);

}  // namespace ui_harness
