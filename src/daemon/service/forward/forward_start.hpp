#pragma once

// Starting input capture and the routing task for the server listener: the
// capture bridge, the capture's portal segments and shortcuts, the local
// cursor injector and the task itself.

#include <functional>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "core/platform/platform.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/network/client_table.hpp"
#include "daemon/service/forward/forward.hpp"
#include "runtime/task_set.hpp"
#include "runtime/watch.hpp"

namespace velkaro::daemon::service::forward {

// Where capture, the cursor injector and the foreground application come
// from: the platform's by default, fakes in tests and benchmarks.
struct InputFactories {
  std::function<Result<std::unique_ptr<core::platform::InputCapture>>()> capture =
      core::platform::platform_input_capture;
  std::function<Result<std::unique_ptr<core::platform::InputInjector>>()> injector =
      core::platform::platform_input_injector;
  ForegroundApp foreground_app = core::platform::foreground_app;
  runtime::Clock* clock = &runtime::system_clock();
};

// What the listener hands over.
struct InputRoutingStart {
  SharedState state;
  EventSender events;
  StatusSnapshot snapshot;
  network::ClientTable clients;
  ClipboardQueue clipboard;
  // The server's shutdown signal.
  runtime::WatchReceiver<bool> stop;
  InputFactories factories;
};

// Creates and starts capture and, when that works, the routing task, whose
// handle is kept in the state's `input_task` and returned. Without capture
// (it cannot be created or started) the server runs without forwarding:
// the failure is logged and nothing is returned.
asio::awaitable<std::optional<runtime::TaskHandle>> start_input_routing(InputRoutingStart start);

}  // namespace velkaro::daemon::service::forward
