#include "daemon/service/pairing_pause.hpp"

namespace velkaro::daemon::service {

namespace ev = ipc::messages::event;

asio::awaitable<bool> pairing_pause_check(SharedState state, runtime::Clock& clock) {
  auto guard = co_await state->write();
  auto& breaks = guard->pairing_breaks;
  const auto now = clock.now();
  while (!breaks.empty()) {
    // A break recorded "in the future" (another clock's instant) is new.
    const auto age = now > breaks.front() ? now - breaks.front() : runtime::Clock::duration{};
    if (std::chrono::duration_cast<std::chrono::seconds>(age) < kPairingPauseWindow) break;
    breaks.pop_front();
  }
  co_return breaks.size() >= kPairingPauseThreshold;
}

asio::awaitable<void> record_pairing_break(SharedState state, EventSender events,
                                           runtime::Clock& clock) {
  const bool was_paused = co_await pairing_pause_check(state, clock);
  bool paused = false;
  {
    auto guard = co_await state->write();
    guard->pairing_breaks.push_back(clock.now());
    paused = guard->pairing_breaks.size() >= kPairingPauseThreshold;
  }
  if (!was_paused && paused) events.send(ev::Notice{kPairingPausedTitle, kPairingPausedBody});
}

}  // namespace velkaro::daemon::service
