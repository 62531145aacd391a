#pragma once
// The desktop program's client options for reaching a FakeDaemon, with the
// limits timed on the test's own clock.

#include "fake_daemon.hpp"
#include "runtime/clock.hpp"
#include "ui/control/client_options.hpp"

namespace velkaro::testing {

inline ui::ClientOptions fake_daemon_options(const FakeDaemon& daemon, runtime::Clock& clock) {
  ui::ClientOptions o;
  o.connect.address = daemon.address();
  o.connect.token_path = daemon.token_path();
  o.clock = &clock;
  return o;
}

}  // namespace velkaro::testing
