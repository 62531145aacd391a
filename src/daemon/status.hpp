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

// Rebuilds the record from `state` and stores it as the snapshot. The caller
// holds the state's write lock; the snapshot lock is taken after it.
asio::awaitable<void> refresh_status(const DaemonState& state, const StatusSnapshot& snapshot);

}  // namespace velkaro::daemon
