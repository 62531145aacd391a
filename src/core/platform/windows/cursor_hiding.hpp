#pragma once

// Hides the cursor without touching any system setting: a tiny, nearly
// transparent, topmost window sits under the cursor and takes its shape
// away. The window and its thread are made on first use and live as long as
// the process.

#include "core/platform/windows/injection_math.hpp"

namespace velkaro::core::platform::windows {

// The cursor side of switching input to another machine (true) or back:
// covers the parked cursor, following it every 50 ms, or uncovers it.
void hide_for_remote(bool remote);

// Shows or hides the cursor where it is now, without the follow timer.
void show_cursor(bool visible);

// Keeps the window over `p` while input is remote; moves it only when `p`
// has left the 32-pixel square the window covers.
void follow_hidden_cursor(Point p);

}  // namespace velkaro::core::platform::windows
