#include "core/platform/windows/pointer_held_query.hpp"

#include <windows.h>

#include "core/platform/windows/pointer_hold_rule.hpp"

namespace velkaro::core::platform::windows {

bool query_pointer_held() {
  std::optional<CursorFacts> cursor;
  CURSORINFO info{};
  info.cbSize = sizeof(info);
  if (::GetCursorInfo(&info)) cursor = CursorFacts{info.flags, info.hCursor != nullptr};

  std::optional<Rect> clip;
  RECT r{};
  if (::GetClipCursor(&r)) clip = Rect{r.left, r.top, r.right, r.bottom};

  const DesktopExtent desktop{
      ::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
      ::GetSystemMetrics(SM_CXVIRTUALSCREEN), ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  return pointer_held_from(cursor, clip, desktop);
}

}  // namespace velkaro::core::platform::windows
