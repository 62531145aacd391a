#pragma once

// The update code's view of the daemon, served by the desktop program's own
// start check and stop: every update check, install and withdrawal goes
// through the same daemon start lock and child as the rest of the program.

#include <asio/awaitable.hpp>

#include "ui/daemon_process/daemon_app.hpp"
#include "ui/daemon_process/ensure_daemon.hpp"
#include "ui/daemon_process/stop_for_update.hpp"
#include "ui/updates/update_shell.hpp"

namespace velkaro::ui::daemon_process {

class AppDaemonControl final : public updates::DaemonControl {
 public:
  explicit AppDaemonControl(DaemonApp app) : app_(std::move(app)) {}

  // Without daemon arguments, as every update path starts it.
  asio::awaitable<Result<void>> ensure_daemon() override {
    return daemon_process::ensure_daemon(app_);
  }
  asio::awaitable<void> stop_daemon_for_update() override {
    return daemon_process::stop_daemon_for_update(app_);
  }

 private:
  DaemonApp app_;
};

}  // namespace velkaro::ui::daemon_process
