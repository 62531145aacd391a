#pragma once
// What the commands reach besides their call: the program's shared state,
// the shell, the update state, the runtime that runs the asynchronous
// commands, and the pieces that other parts of the program supply.

#include <functional>

#include <asio/any_io_executor.hpp>

#include "ui/app/app_state.hpp"
#include "ui/commands/daemon_process.hpp"
#include "ui/shell/desktop_shell.hpp"
#include "ui/updates/updates.hpp"

namespace velkaro::ui::updates {
struct UpdateContext;
struct InstallContext;
}  // namespace velkaro::ui::updates

namespace velkaro::ui::commands {

struct CommandContext {
  app::AppState& state;
  shell::DesktopShell& shell;
  updates::Updates& updates;
  // Where asynchronous commands run, detached.
  asio::any_io_executor executor;
  // Starting, killing and tying the daemon child to the program.
  DaemonProcess& daemon_process;
  // The update check's reach; without it the update commands answer
  // "Updates are not part of this build".
  updates::UpdateContext* update_context = nullptr;
  // The install's reach; without it `install_update` answers the same.
  updates::InstallContext* install_context = nullptr;
  // Starts a refresh of the tray from the daemon's status as a task of its
  // own and returns at once; none, nothing happens.
  std::function<void()> refresh_tray_status = nullptr;
};

}  // namespace velkaro::ui::commands
