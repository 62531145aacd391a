#pragma once
// What a client tells about its pointer while the server's input is here:
// to the server, whether an application holds the pointer or the foreground
// application keeps it here; to the desktop program, where the cursor is in
// the layout. All of it runs in the session's task.

#include <cstdint>
#include <optional>

#include <asio/awaitable.hpp>

#include "core/platform/platform.hpp"
#include "daemon/service/client_session_values.hpp"

namespace velkaro::daemon::service {

// `value` clamped to the range of a 32-bit position.
std::int32_t saturate_position(std::int64_t value);

// The held check of a pointer move. False when the report could not be
// sent, which ends the session's loop.
asio::awaitable<bool> pointer_held_check(ClientSessionValues& s);
// The kept check of a pointer move; false as above.
asio::awaitable<bool> pointer_kept_check(ClientSessionValues& s);
// After a move: a position report, at most one per 50 ms.
asio::awaitable<void> pointer_move_report(ClientSessionValues& s);
// On the 500 ms tick: one report once the pointer rested more than 300 ms.
asio::awaitable<void> pointer_settle_check(ClientSessionValues& s);
// After the input entered this machine and the cursor was placed.
asio::awaitable<void> pointer_entry_report(ClientSessionValues& s);

// Broadcasts inputPosition for `position` (desktop coordinates) in the
// layout coordinates of this machine's displays; nothing without a
// position, a desktop origin, a layout or a display of this machine in it.
asio::awaitable<void> report_local_input_position(const SharedState& state, EventSender events,
                                                  std::optional<core::platform::Point> position);

}  // namespace velkaro::daemon::service
