#include "ui/daemon_process/stop_for_update.hpp"

#include "ui/control/request_helpers.hpp"
#include "ui/control/within_limit.hpp"
#include "ui/daemon_process/ensure_daemon.hpp"
#include "ui/daemon_process/sidecar_child.hpp"

namespace velkaro::ui::daemon_process {

asio::awaitable<void> stop_daemon_for_update(DaemonApp app) {
  auto& clock = app.clock();
  {
    auto holder = app.state.client_slot.holder();
    auto held = co_await holder->lock();
    ipc::messages::IpcRequest shutdown = ipc::messages::request::Shutdown{};
    auto exchange = daemon_request(*held, std::move(shutdown), app.client_options());
    auto answered = co_await within_limit(clock, app.limits.update_shutdown, std::move(exchange));
    if (!answered) held->reset();
  }
  kill_daemon_sidecar(app);
  const auto deadline = clock.now() + app.limits.update_port_close;
  for (;;) {
    if (!co_await probe_control_port(app)) co_return;
    if (clock.now() >= deadline) co_return;
    co_await clock.sleep_for(app.limits.update_port_probe);
  }
}

}  // namespace velkaro::ui::daemon_process
