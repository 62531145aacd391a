#include "daemon/transfer/throttle_progress.hpp"

namespace velkaro::daemon::transfer {

void throttle_progress(ProgressState& state, std::uint64_t received) {
  const auto now = state.clock->now();
  if (now - state.last < kProgressInterval) return;
  state.last = now;
  state.events.send(ipc::messages::event::CopyProgress{state.name, received, state.total});
}

}  // namespace velkaro::daemon::transfer
