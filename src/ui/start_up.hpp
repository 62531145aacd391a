#pragma once

// The desktop program's start-up that does not depend on the platform: the
// set-up once the shell's loop runs, the rule that keeps the program in the
// tray when its last window has gone, the window hook, a second launch, the
// console interrupt's clean-up and the first start check of the daemon. The
// shells call these; `main` wires them.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "runtime/result.hpp"
#include "ui/tray/tray_app.hpp"

namespace velkaro::ui {

inline constexpr std::string_view kBackgroundSwitch = "--background";

// True when one of `args` (the program path included) is exactly
// "--background": no other case, no value after it.
bool has_background_switch(std::span<const std::string> args);

// What the shell reports about its event loop.
struct RunEvent {
  enum class Kind : std::uint8_t { kExitRequested, kOther };
  Kind kind = Kind::kOther;
  // The program's own exit carries a code; the end of the last window none.
  std::optional<int> exit_code;
};

// True when the shell should refuse to end its loop: the loop would end only
// because the last window has gone. The program's own exit passes.
bool keep_running_in_tray(const RunEvent& event, bool windows_left);

enum class WindowEvent : std::uint8_t { kDestroyed, kOther };

// On the main thread: once the main window has been destroyed the tray menu
// offers "Show window" again.
void on_main_window_event(const tray::TrayApp& app, std::string_view label, WindowEvent event);

// On the main thread: a second launch of this user shows the main window.
// Its arguments and folder are never acted on.
void on_second_instance(const tray::TrayApp& app, std::span<const std::string> args,
                        std::string_view working_folder);

// The console interrupt's clean-up before the process ends with 0: the
// daemon child goes when it ends with the program; nothing is sent to it.
void ctrl_c_cleanup(const tray::TrayApp& app);

// 100 ms after set-up: makes sure a daemon runs and says so in the log and
// the tooltip, until the tray's refresh shows the live state.
asio::awaitable<void> startup_daemon_task(tray::TrayApp app);

// What set-up wires besides the tray.
struct StartUp {
  tray::TrayApp tray;
  // The process's arguments, the program path included.
  std::vector<std::string> args;
  // Builds the update state and starts the periodic update task.
  std::function<void()> start_updates;
  // Installs the console-interrupt handler; fails with the system's reason.
  std::function<Result<void>()> install_ctrl_c;
  // Starts the event pump on the runtime.
  std::function<void()> start_event_pump;
};

// On the main thread, once the shell's loop runs. Fails when the tray icon
// cannot be made; the program then does not start.
Result<void> setup_app(StartUp& start);

}  // namespace velkaro::ui
