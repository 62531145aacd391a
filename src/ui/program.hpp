#pragma once

// The desktop program from its constant record on, the same over every
// shell: the shell's making, the daemon child, the tray, the update check
// and install, the event pump, the tray icon and set-up, then the shell's
// loop. Each platform's `main` reads its arguments, takes the
// one-program-per-user guard and hands over its shell.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"
#include "ui/app/app_state.hpp"
#include "ui/app/ui_settings.hpp"
#include "ui/config/app_context.hpp"
#include "ui/daemon_process/daemon_app.hpp"
#include "ui/second_launch.hpp"
#include "ui/shell/desktop_shell.hpp"
#include "ui/tray/tray_app.hpp"
#include "ui/tray/tray_icon.hpp"
#include "ui/updates/update_install.hpp"
#include "ui/updates/updates.hpp"

namespace velkaro::ui {

// The exit code when the program's constant record cannot be made.
inline constexpr int kNoAppContextExit = 101;

// The tray icon's menu choices and clicks, as the tray's logic takes them.
struct TrayIconEvents {
  std::function<void(std::string_view id)> on_menu;
  std::function<void(tray::TrayClick click)> on_click;
};

// The program's parts, made once the shell is; they live until the program
// ends.
struct ProgramParts {
  app::AppState& state;
  tray::TrayApp& tray;
  daemon_process::DaemonApp& daemon;
  updates::Updates& updates;
  // None where this platform's HTTPS client cannot be made.
  updates::UpdateContext* update_context = nullptr;
  updates::InstallContext* install_context = nullptr;
};

// What a platform's shell gives the program.
struct ProgramShell {
  std::unique_ptr<shell::DesktopShell> shell;
  // The side in pixels of the tray's glyph.
  std::uint32_t glyph_side = 0;
  // On the main thread: makes the tray icon "main" with its picture and
  // tooltip, its menu choices and clicks going to `events`.
  std::function<Result<void>(const shell::TrayPicture& picture, std::string_view tooltip,
                             TrayIconEvents events)>
      create_tray_icon;
  // Wires the shell's own uses of the program's parts before the loop runs;
  // may be empty.
  std::function<void(ProgramParts& parts)> wire;
  // Runs the shell's loop until the program's exit; returns its code.
  std::function<int()> run;
};

struct ProgramStart {
  // The process's arguments, the program path first.
  std::vector<std::string> args;
  app::UiBackendSettings settings;
  // Where second launches are handed once the tray exists.
  SecondLaunchRelay& second_launches;
  // Makes the shell on the main thread, over the constant record, which
  // lives until the program ends. A failure ends the program with 1.
  std::function<Result<ProgramShell>(const config::AppContext& context)> make_shell;
};

// Runs the program. Returns only when it cannot start, with the exit code
// (its reason said on standard error); otherwise the process ends with the
// shell loop's code under the tasks, which run for the life of the program.
int run_program(ProgramStart start);

}  // namespace velkaro::ui
