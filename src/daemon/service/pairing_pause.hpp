#pragma once
// The pause of new pairings: when three pairings broke off within the last
// minute, as when a machine in between tries codes, new ones wait until the
// oldest of those breaks is a minute old. The record lives in the shared
// state, so it holds across connections and restarts of the server role.

#include <chrono>
#include <cstddef>

#include <asio/awaitable.hpp>

#include "daemon/daemon_state.hpp"
#include "runtime/clock.hpp"

namespace velkaro::daemon::service {

inline constexpr std::chrono::seconds kPairingPauseWindow{60};
inline constexpr std::size_t kPairingPauseThreshold = 3;
inline constexpr const char* kPairingPausedTitle = "Pairing paused";
inline constexpr const char* kPairingPausedBody =
    "Pairings broke off repeatedly, as when a machine in between tries codes. New requests wait "
    "a minute.";

// Drops the breaks that no longer count (60 whole seconds old or more) and
// tells whether the pause holds. Takes the state's write lock itself.
asio::awaitable<bool> pairing_pause_check(SharedState state,
                                          runtime::Clock& clock = runtime::system_clock());

// Records one broken-off pairing; sends the notice "Pairing paused" when this
// break begins the pause.
asio::awaitable<void> record_pairing_break(SharedState state, EventSender events,
                                           runtime::Clock& clock = runtime::system_clock());

}  // namespace velkaro::daemon::service
