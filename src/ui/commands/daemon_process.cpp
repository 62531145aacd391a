#include "ui/commands/daemon_process.hpp"

#include <utility>

#include "ui/daemon_process/ensure_daemon.hpp"
#include "ui/daemon_process/sidecar_child.hpp"
#include "ui/shell/process_job.hpp"

namespace velkaro::ui::commands {

namespace {

class AppDaemonProcess final : public DaemonProcess {
 public:
  explicit AppDaemonProcess(daemon_process::DaemonApp app) : app_(std::move(app)) {}

  asio::awaitable<Result<void>> ensure_daemon(std::vector<std::string> args) override {
    co_return co_await daemon_process::ensure_daemon(app_, std::move(args));
  }
  void kill_sidecar(app::SidecarChild child) override { (void)child.kill(); }
  Result<void> set_job_lifecycle(app::SidecarJob& job, app::DaemonLifecycleMode mode) override {
    return shell::set_job_limit_flags(job, daemon_process::job_limit_flags_for(mode));
  }

 private:
  daemon_process::DaemonApp app_;
};

}  // namespace

std::unique_ptr<DaemonProcess> app_daemon_process(daemon_process::DaemonApp app) {
  return std::make_unique<AppDaemonProcess>(std::move(app));
}

}  // namespace velkaro::ui::commands
