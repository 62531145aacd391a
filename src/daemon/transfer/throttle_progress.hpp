#pragma once
// The progress of a copy being received, as the desktop program sees it: at
// most one copyProgress event every 250 ms.

#include <chrono>
#include <cstdint>
#include <string>

#include "ipc/messages/ipc_event.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/clock.hpp"

namespace velkaro::daemon::transfer {

inline constexpr std::chrono::milliseconds kProgressInterval{250};

struct ProgressState {
  runtime::Clock* clock = nullptr;
  runtime::BroadcastSender<ipc::messages::IpcEvent> events;
  std::string name;
  std::uint64_t total = 0;
  // When the last event went out (or the receive's connection opened).
  runtime::Clock::time_point last{};
};

// Sends copyProgress {name, received, total} unless the last one went out
// less than 250 ms ago; a sent event restarts the interval. An event nobody
// receives is dropped.
void throttle_progress(ProgressState& state, std::uint64_t received);

}  // namespace velkaro::daemon::transfer
