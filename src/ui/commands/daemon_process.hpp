#pragma once
// The daemon child as the commands see it: start the daemon unless it runs,
// kill a held child, and change how the child is tied to this program.
// `app_daemon_process` is the program's own, over the child-process code;
// tests put a recording one in its place.

#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "runtime/result.hpp"
#include "ui/app/sidecar_handles.hpp"
#include "ui/app/ui_settings.hpp"
#include "ui/daemon_process/daemon_app.hpp"

namespace velkaro::ui::commands {

class DaemonProcess {
 public:
  virtual ~DaemonProcess() = default;
  // Makes sure a daemon runs, starting one with `args` when none does;
  // fails with the text the page shows.
  virtual asio::awaitable<Result<void>> ensure_daemon(std::vector<std::string> args) = 0;
  // Kills the child taken out of the state; a failed kill is ignored.
  virtual void kill_sidecar(app::SidecarChild child) = 0;
  // Rewrites the job's limits for `mode` (kill on close or not); fails with
  // the system's text. Only a job handle held on Windows reaches this.
  virtual Result<void> set_job_lifecycle(app::SidecarJob& job, app::DaemonLifecycleMode mode) = 0;
};

// The start check, the child's kill and the job limits of the child-process
// code, for the program described by `app`.
std::unique_ptr<DaemonProcess> app_daemon_process(daemon_process::DaemonApp app);

}  // namespace velkaro::ui::commands
