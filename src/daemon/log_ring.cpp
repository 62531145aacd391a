#include "daemon/log_ring.hpp"

#include <atomic>
#include <utility>

namespace velkaro::daemon {

namespace {
std::atomic<std::uint64_t> g_entry_counter{0};
}  // namespace

std::uint64_t log_timestamp_ms(std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  if (since.count() < 0) return 0;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return static_cast<std::uint64_t>(secs.count()) * 1000u +
         static_cast<std::uint64_t>(nanos.count()) / 1'000'000u;
}

ipc::records::DaemonLogEntry make_log_entry(std::chrono::system_clock::time_point now,
                                            std::string level, std::string source,
                                            std::string message) {
  ipc::records::DaemonLogEntry entry;
  entry.timestamp_ms = log_timestamp_ms(now);
  const auto n = g_entry_counter.fetch_add(1, std::memory_order_relaxed) + 1;
  entry.id =
      std::to_string(entry.timestamp_ms) + "-" + source + "-" + level + "-" + std::to_string(n);
  entry.level = std::move(level);
  entry.source = std::move(source);
  entry.message = std::move(message);
  return entry;
}

void append_log_entry(DaemonLogRing& ring, ipc::records::DaemonLogEntry entry) {
  ring.push_back(std::move(entry));
  while (ring.size() > kLogRingCapacity) ring.pop_front();
}

asio::awaitable<void> push_daemon_log(SharedState state, EventSender events, std::string level,
                                      std::string source, std::string message) {
  auto entry = make_log_entry(std::chrono::system_clock::now(), std::move(level), std::move(source),
                              std::move(message));
  {
    auto guard = co_await state->write();
    append_log_entry(guard->log, entry);
  }
  // Nobody listening is not a fault: the entry is in the ring.
  events.send(ipc::messages::IpcEvent{ipc::messages::event::DaemonLog{std::move(entry)}});
}

}  // namespace velkaro::daemon
