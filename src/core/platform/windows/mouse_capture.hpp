#pragma once

// The pointer half of input capture: the low-level mouse hook and the
// message-only window that receives raw mouse input for relative mode. Both
// run on the hook thread.

#include <windows.h>

namespace velkaro::core::platform::windows {

LRESULT CALLBACK mouse_hook_proc(int code, WPARAM wparam, LPARAM lparam);

// The raw-input window registered for raw mouse input; none (with a warn
// line when only the registration failed) when raw input is not available.
HWND create_raw_input_window();
void destroy_raw_input_window(HWND window);

}  // namespace velkaro::core::platform::windows
