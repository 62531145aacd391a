#pragma once

// The object that a window of the program belongs to: handed to
// CreateWindowExW as its last argument and kept in the window's user data
// from WM_NCCREATE on.

#include <windows.h>

namespace velkaro::ui::shell::windows {

// Called first in a window procedure with its message: keeps the object on
// WM_NCCREATE and returns it; null for the messages that come before.
template <class Owner>
Owner* window_owner(HWND window, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<Owner*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace velkaro::ui::shell::windows
