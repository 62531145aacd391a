#pragma once

// Stops the daemon before an update is installed or when this version has
// just been withdrawn.

#include <asio/awaitable.hpp>

#include "ui/daemon_process/daemon_app.hpp"

namespace velkaro::ui::daemon_process {

// Asks the daemon to shut down over the shared client (at most the update
// shutdown limit; past it the client is dropped, so a late answer never
// meets a later request), kills the held child, then tries the control port
// until it is closed or the port-close limit has passed. Reports nothing.
asio::awaitable<void> stop_daemon_for_update(DaemonApp app);

}  // namespace velkaro::ui::daemon_process
