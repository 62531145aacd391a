#pragma once
// The entries meant for the user: at most 500 in the shared state, each also
// sent at once to every control connection as a daemonLog event.

#include <chrono>
#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "daemon/daemon_state.hpp"

namespace velkaro::daemon {

inline constexpr std::size_t kLogRingCapacity = 500;

// Milliseconds since the Unix epoch; 0 for a time before it.
std::uint64_t log_timestamp_ms(std::chrono::system_clock::time_point now);

// "{timestampMs}-{source}-{level}-{n}", n counting the entries of this process.
ipc::records::DaemonLogEntry make_log_entry(std::chrono::system_clock::time_point now,
                                            std::string level, std::string source,
                                            std::string message);

// Appends an entry (dropping the oldest beyond 500) under the state's write
// lock, then sends it as an event. The caller must not hold the state lock.
asio::awaitable<void> push_daemon_log(SharedState state, EventSender events, std::string level,
                                      std::string source, std::string message);

// Appends to a ring already held; used by the push.
void append_log_entry(DaemonLogRing& ring, ipc::records::DaemonLogEntry entry);

}  // namespace velkaro::daemon
