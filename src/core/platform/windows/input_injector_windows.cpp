#include "core/platform/windows/input_injector_windows.hpp"

#include <windows.h>

#include <type_traits>

#include "core/platform/windows/cursor_hiding.hpp"
#include "core/platform/windows/cursor_warp.hpp"
#include "core/platform/windows/pointer_held_query.hpp"

namespace velkaro::core::platform::windows {

namespace {

// One input per call; fewer accepted than given is a failure.
Result<void> send_one(INPUT input) {
  if (::SendInput(1, &input, sizeof(INPUT)) != 1) return fail(platform_error("SendInput failed"));
  return {};
}

INPUT mouse_input(DWORD flags, LONG dx = 0, LONG dy = 0, DWORD data = 0) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = dx;
  in.mi.dy = dy;
  in.mi.mouseData = data;
  in.mi.dwFlags = flags;
  return in;
}

Result<void> inject_key(std::optional<std::uint16_t> usage, bool key_up) {
  if (!usage) return {};
  const std::optional<ScanInput> scan = scan_input_for_usage(*usage, key_up);
  if (!scan) return {};
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wScan = scan->scan;
  in.ki.dwFlags = scan->flags;
  return send_one(in);
}

Result<void> inject_button(MouseButton button, bool up) {
  DWORD down_flag = 0;
  DWORD up_flag = 0;
  DWORD data = 0;
  switch (button.kind) {
    case MouseButton::Kind::Left:
      down_flag = MOUSEEVENTF_LEFTDOWN;
      up_flag = MOUSEEVENTF_LEFTUP;
      break;
    case MouseButton::Kind::Right:
      down_flag = MOUSEEVENTF_RIGHTDOWN;
      up_flag = MOUSEEVENTF_RIGHTUP;
      break;
    case MouseButton::Kind::Middle:
      down_flag = MOUSEEVENTF_MIDDLEDOWN;
      up_flag = MOUSEEVENTF_MIDDLEUP;
      break;
    case MouseButton::Kind::Back:
      down_flag = MOUSEEVENTF_XDOWN;
      up_flag = MOUSEEVENTF_XUP;
      data = XBUTTON1;
      break;
    case MouseButton::Kind::Forward:
      down_flag = MOUSEEVENTF_XDOWN;
      up_flag = MOUSEEVENTF_XUP;
      data = XBUTTON2;
      break;
    case MouseButton::Kind::Other:
      return {};
  }
  return send_one(mouse_input(up ? up_flag : down_flag, 0, 0, data));
}

// The wheel amount travels in an unsigned field that holds a signed value.
DWORD wheel_data(double notches) { return static_cast<DWORD>(wheel_amount(notches)); }

Result<void> inject_scroll(const Scroll& s) {
  if (s.delta_y != 0.0) {  // not-a-number compares unequal, so it is sent (as 0)
    if (auto r = send_one(mouse_input(MOUSEEVENTF_WHEEL, 0, 0, wheel_data(s.delta_y))); !r) {
      return r;
    }
  }
  if (s.delta_x != 0.0)
    return send_one(mouse_input(MOUSEEVENTF_HWHEEL, 0, 0, wheel_data(s.delta_x)));
  return {};
}

// `target` moved into the display nearest to `base` when no display holds it.
Point onto_a_display(Point target, Point base) {
  if (::MonitorFromPoint(POINT{target.x, target.y}, MONITOR_DEFAULTTONULL) != nullptr) {
    return target;
  }
  const HMONITOR nearest = ::MonitorFromPoint(POINT{base.x, base.y}, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (nearest == nullptr || !::GetMonitorInfoW(nearest, &info)) return base;
  const RECT& r = info.rcMonitor;
  return clamp_into(target, Rect{r.left, r.top, r.right, r.bottom});
}

}  // namespace

Result<void> InputInjectorWindows::inject(const InputEvent& event) {
  return std::visit(
      [](const auto& e) -> Result<void> {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, KeyDown>) {
          return inject_key(e.usage, false);
        } else if constexpr (std::is_same_v<T, KeyUp>) {
          return inject_key(e.usage, true);
        } else if constexpr (std::is_same_v<T, MouseButtonDown>) {
          return inject_button(e.button, false);
        } else if constexpr (std::is_same_v<T, MouseButtonUp>) {
          return inject_button(e.button, true);
        } else {
          return inject_scroll(e);
        }
      },
      event);
}

Result<void> InputInjectorWindows::move_by(std::int32_t dx, std::int32_t dy) {
  Point base;
  if (last_position_) {
    base = *last_position_;
  } else if (const auto cursor = read_cursor_position()) {
    base = *cursor;
  } else {
    return fail(platform_error("GetCursorPos failed"));
  }
  const Point target = onto_a_display(offset_point(base, dx, dy), base);
  const std::int32_t left = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
  const std::int32_t top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  const std::int32_t width = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const std::int32_t height = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
  const INPUT in = mouse_input(MOUSEEVENTF_MOVE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_ABSOLUTE,
                               normalise_absolute(target.x, left, width),
                               normalise_absolute(target.y, top, height));
  if (auto r = send_one(in); !r) return r;
  last_position_ = target;
  return {};
}

Result<void> InputInjectorWindows::set_cursor_position(std::int32_t x, std::int32_t y) {
  if (auto r = warp_cursor_to({x, y}); !r) return r;
  last_position_ = Point{x, y};
  return {};
}

Result<platform::Point> InputInjectorWindows::cursor_position() {
  const auto cursor = read_cursor_position();
  if (!cursor) return fail(platform_error("GetCursorPos failed"));
  return platform::Point{cursor->x, cursor->y};
}

Result<void> InputInjectorWindows::set_cursor_visible(bool visible) {
  show_cursor(visible);
  return {};
}

bool InputInjectorWindows::pointer_held() { return query_pointer_held(); }

Result<void> InputInjectorWindows::move_relative(std::int32_t dx, std::int32_t dy) {
  if (auto r = send_one(mouse_input(MOUSEEVENTF_MOVE, dx, dy)); !r) return r;
  last_position_.reset();
  return {};
}

}  // namespace velkaro::core::platform::windows
