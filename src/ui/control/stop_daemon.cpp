#include <utility>

#include "ipc/client/port_probe.hpp"
#include "ui/control/request_helpers.hpp"
#include "ui/control/within_limit.hpp"

namespace velkaro::ui {

asio::awaitable<void> stop_daemon_and_wait(const ClientOptions& options) {
  auto& clock = *options.clock;
  {
    // A connection of its own: the shared client may be busy, and this one
    // is dropped right after the shutdown, answered or not.
    auto connected = co_await ipc::client::ipc_client_connect(options.connect);
    if (connected) {
      const ipc::messages::IpcRequest shutdown{ipc::messages::request::Shutdown{}};
      co_await within_limit(clock, options.limits.shutdown,
                            ipc::client::ipc_request(*connected, shutdown));
    }
  }
  const auto deadline = clock.now() + options.limits.port_close;
  for (;;) {
    if (!co_await ipc::client::daemon_port_answers(options.connect.address)) co_return;
    if (clock.now() >= deadline) co_return;
    co_await clock.sleep_for(options.limits.port_probe);
  }
}

}  // namespace velkaro::ui
