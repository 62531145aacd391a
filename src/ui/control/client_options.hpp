#pragma once
// Where the desktop program's control client connects and how long each
// step with the daemon may take. The limits are fixed for the product; tests
// drive them through the clock.

#include <chrono>

#include "ipc/client/control_connection.hpp"
#include "runtime/clock.hpp"

namespace velkaro::ui {

struct ClientLimits {
  // Connect, check the listener, authenticate and start the tasks.
  std::chrono::milliseconds connect{750};
  // One request and its response.
  std::chrono::milliseconds exchange{1500};
  // The shutdown request of stop_daemon_and_wait.
  std::chrono::milliseconds shutdown{2000};
  // How long stop_daemon_and_wait waits for the control port to close, and
  // how often it tries the port meanwhile.
  std::chrono::milliseconds port_close{5000};
  std::chrono::milliseconds port_probe{200};
};

struct ClientOptions {
  ipc::client::ControlConnectOptions connect;  // the daemon's endpoint and token file
  ClientLimits limits;
  runtime::Clock* clock = &runtime::system_clock();
};

}  // namespace velkaro::ui
