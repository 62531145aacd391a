#pragma once
// The daemon child as the commands see it: start the daemon unless it runs,
// kill a held child, and change how the child is tied to this program. The
// start-up wires the real child-process code in; until that exists here,
// `unavailable_daemon_process` stands in and says so.

#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "runtime/result.hpp"
#include "ui/app/sidecar_handles.hpp"
#include "ui/app/ui_settings.hpp"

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

// Starts nothing: ensure_daemon fails with "The daemon child is not part of
// this build"; killing and job changes do nothing.
DaemonProcess& unavailable_daemon_process();

}  // namespace velkaro::ui::commands
