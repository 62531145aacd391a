#include "ui/commands/daemon_process.hpp"

namespace velkaro::ui::commands {

namespace {

class UnavailableDaemonProcess final : public DaemonProcess {
 public:
  asio::awaitable<Result<void>> ensure_daemon(std::vector<std::string>) override {
    co_return fail("The daemon child is not part of this build");
  }
  void kill_sidecar(app::SidecarChild) override {}
  Result<void> set_job_lifecycle(app::SidecarJob&, app::DaemonLifecycleMode) override { return {}; }
};

}  // namespace

DaemonProcess& unavailable_daemon_process() {
  static UnavailableDaemonProcess process;
  return process;
}

}  // namespace velkaro::ui::commands
