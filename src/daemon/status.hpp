#pragma once
// The status record the desktop program sees, derived from the shared state.

#include <asio/awaitable.hpp>

#include "daemon/daemon_state.hpp"
#include "ipc/records/daemon_status.hpp"

namespace velkaro::daemon {

inline constexpr const char* kDaemonVersion = "0.9.6";

// Builds the record from the state; the caller holds a read or write guard.
ipc::records::DaemonStatus build_daemon_status(const DaemonState& state);

// Replaces the snapshot with `status`. The caller still holds the state lock
// (state first, snapshot second); the snapshot lock is released on return.
asio::awaitable<void> store_status(const StatusSnapshot& snapshot,
                                   ipc::records::DaemonStatus status);

}  // namespace velkaro::daemon
