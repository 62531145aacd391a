#pragma once

// Reading the daemon state on a hot path. Awaiting the lock always suspends
// the reader and resumes it through its executor, a trip through the
// runtime's queue even when nobody holds the lock; a task that reads the
// state for every message takes the lock at once instead whenever no writer
// holds it or waits for it, and waits only when one does.

#include <type_traits>

#include <asio/awaitable.hpp>

#include "daemon/daemon_state.hpp"

namespace velkaro::daemon::service {

// Runs `f` on the state under its read lock and returns what it returns.
template <typename F>
asio::awaitable<std::invoke_result_t<F&, const DaemonState&>> read_state(const SharedState& state,
                                                                         F f) {
  if (auto guard = state->try_read()) co_return f(**guard);
  auto guard = co_await state->read();
  co_return f(*guard);
}

}  // namespace velkaro::daemon::service
