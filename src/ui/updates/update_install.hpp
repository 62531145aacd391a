#pragma once

// The install of the update that the last check accepted: stop the daemon,
// download the installer into memory, prove it, write it safely and start
// it, then end the program. A failure is shown in the status and the daemon
// is started again.

#include <filesystem>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "runtime/result.hpp"
#include "ui/updates/installer_command.hpp"
#include "ui/updates/installer_download.hpp"
#include "ui/updates/update_check.hpp"
#include "ui/updates/update_shell.hpp"
#include "ui/updates/update_task.hpp"

namespace velkaro::ui::updates {

// What the install needs of the program around it once the installer is
// written: the arguments the program was started with, the shell's
// clean-up before exit, and the exit itself.
class ProgramExit {
 public:
  virtual ~ProgramExit() = default;
  // The program's command-line arguments, without the program's name.
  virtual std::vector<std::string> program_arguments() = 0;
  // The same clean-up that the shell's restart runs before it ends.
  virtual void clean_up_before_exit() = 0;
  // Ends the program with `code`. Only a test's stand-in returns.
  virtual void exit_program(int code) = 0;
  // Starts the program anew and ends this one; reached only when the exit
  // returned.
  virtual void restart_program() = 0;
};

// What an install reaches: the check's context (state, page, daemon, HTTPS
// client, updater settings), the program's exit, where the installer's
// folder is made (the system's temporary folder when empty) and the
// download's limits.
struct InstallContext {
  UpdateContext& update;
  ProgramExit& program;
  std::filesystem::path staging_parent;
  HttpLimits limits = installer_download_limits();
};

// The updater settings the install reads from the plugin settings:
// `requireSignedVersion` (true unless set false) and
// `windows.installMode` (passive unless "basicUi" or "quiet").
bool require_signed_version(const ipc::json::Value& plugin_settings);
InstallMode install_mode(const ipc::json::Value& plugin_settings);

// Installs the pending update. Once the installer has started the program
// ends; otherwise the failure text, which the status's `error` shows too.
// Fails at once, changing nothing, with "An update is already being
// installed" while another install runs and with "No update to install"
// when there is none.
asio::awaitable<Result<void>> install_pending_update(InstallContext& context);

// The body of the page's `install_update`: the install's result.
asio::awaitable<Result<void>> install_update(InstallContext& context);

// The install as the update task runs it.
InstallPendingUpdate pending_update_installer(InstallContext& context);

inline constexpr std::string_view kNoUpdateToInstall = "No update to install";
inline constexpr std::string_view kInstallRunning = "An update is already being installed";

}  // namespace velkaro::ui::updates
