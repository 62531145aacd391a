#pragma once

// Cursor moves the daemon makes itself. Each is recorded so that the mouse
// hook can tell the motion it causes from the user's, and while the hooks
// are in place a warp thread re-applies it every few milliseconds until the
// cursor is really there (at most 250 ms).

#include <optional>

#include "core/platform/windows/cursor_warp_record.hpp"
#include "runtime/result.hpp"

namespace velkaro::core::platform::windows {

// The cursor position, or none when it cannot be read.
std::optional<Point> read_cursor_position();

// Records the move to `target`, moves the cursor and, when the move is
// followed, wakes the warp thread. "SetCursorPos failed: <reason>" when the
// system refuses the move.
Result<void> warp_cursor_to(Point target);

// The target of the warp that is still being followed, if any.
std::optional<Point> pending_warp();

// Classifies a hooked move (`hook_point`, with the cursor at `cursor`)
// against the recorded warp, under the record's lock. `target` receives the
// warp's target.
MotionClass classify_hooked_move(Point hook_point, Point cursor, Point& target);

// Wakes the warp thread, making it on first use.
void wake_warp_thread();

}  // namespace velkaro::core::platform::windows
