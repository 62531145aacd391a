#include "core/platform/x11/input_injector_x11.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include "core/platform/hid_table.hpp"
#include "core/platform/x11/monitor_enumerator_x11.hpp"

namespace velkaro::core::platform::x11 {
namespace {

constexpr const char* kLost = "The X connection was lost";
constexpr std::int64_t kNotch = 120;
constexpr auto kMonitorsAge = std::chrono::seconds(2);

std::optional<unsigned> button_number(MouseButton b) {
  switch (b.kind) {
    case MouseButton::Kind::Left:
      return 1;
    case MouseButton::Kind::Middle:
      return 2;
    case MouseButton::Kind::Right:
      return 3;
    case MouseButton::Kind::Back:
      return 8;
    case MouseButton::Kind::Forward:
      return 9;
    case MouseButton::Kind::Other:
      return std::nullopt;
  }
  return std::nullopt;
}

std::int32_t saturate32(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

bool contains(const PlatformMonitor& m, std::int64_t x, std::int64_t y) {
  return x >= m.x && x < std::int64_t{m.x} + m.width && y >= m.y &&
         y < std::int64_t{m.y} + m.height;
}

std::int64_t distance2(const PlatformMonitor& m, std::int64_t x, std::int64_t y) {
  const std::int64_t right = std::int64_t{m.x} + m.width - 1;
  const std::int64_t bottom = std::int64_t{m.y} + m.height - 1;
  const std::int64_t dx = x < m.x ? m.x - x : (x > right ? x - right : 0);
  const std::int64_t dy = y < m.y ? m.y - y : (y > bottom ? y - bottom : 0);
  return dx * dx + dy * dy;
}

}  // namespace

std::int64_t wheel_units(double notches) {
  if (std::isnan(notches)) return 0;
  const double units = std::trunc(notches * static_cast<double>(kNotch));
  if (units >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (units <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int64_t>(units);
}

InputInjectorX11::InputInjectorX11(DisplayPtr display) : d_(std::move(display)) {
  // The only events this connection asks for: the server's notices of a
  // changed screen, which make the next move list the displays again.
  int event_base = 0;
  int error_base = 0;
  if (XRRQueryExtension(d_.get(), &event_base, &error_base)) {
    XRRSelectInput(d_.get(), DefaultRootWindow(d_.get()),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    XFlush(d_.get());
  }
  monitors_generation_ = published_generation();
}

const std::vector<PlatformMonitor>* InputInjectorX11::monitors() {
  Display* d = d_.get();
  if (connection_lost(d)) return nullptr;
  bool stale = !monitors_known_;
  // Reads what arrived on the socket without a request.
  while (XEventsQueued(d, QueuedAfterReading) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
    stale = true;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!stale && published_generation() != monitors_generation_) {
    auto newest = published_monitors();
    monitors_generation_ = newest.generation;
    if (newest.display == DisplayString(d) && !newest.monitors.empty()) {
      monitors_ = std::move(newest.monitors);
      monitors_listed_ = now;
    }
  }
  if (stale || now - monitors_listed_ >= kMonitorsAge) {
    auto listed = list_monitors(d);
    monitors_known_ = listed.has_value();
    monitors_listed_ = now;
    if (listed) monitors_ = std::move(*listed);
  }
  return monitors_known_ ? &monitors_ : nullptr;
}

Result<void> InputInjectorX11::button(unsigned number, bool press) {
  if (connection_lost(d_.get())) return fail(platform_error(kLost));
  note_injected(press ? InjectedKind::kButtonPress : InjectedKind::kButtonRelease, number);
  if (!XTestFakeButtonEvent(d_.get(), number, press ? True : False, CurrentTime))
    return fail(platform_error("XTest refused a button event"));
  XFlush(d_.get());
  return {};
}

Result<void> InputInjectorX11::wheel(double delta, std::int64_t& carried, unsigned positive,
                                     unsigned negative) {
  carried += wheel_units(delta);
  while (carried >= kNotch || carried <= -kNotch) {
    const bool forward = carried > 0;
    const unsigned number = forward ? positive : negative;
    carried += forward ? -kNotch : kNotch;
    if (auto r = button(number, true); !r) return r;
    if (auto r = button(number, false); !r) return r;
  }
  return {};
}

Result<void> InputInjectorX11::inject(const InputEvent& event) {
  return std::visit(
      [this](const auto& e) -> Result<void> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, KeyDown> || std::is_same_v<E, KeyUp>) {
          if (!e.usage) return {};
          const auto key = hid_key_by_usage(*e.usage);
          if (!key) return {};
          constexpr bool press = std::is_same_v<E, KeyDown>;
          if (connection_lost(d_.get())) return fail(platform_error(kLost));
          note_injected(press ? InjectedKind::kKeyPress : InjectedKind::kKeyRelease,
                        key->x11_keycode);
          if (!XTestFakeKeyEvent(d_.get(), key->x11_keycode, press ? True : False, CurrentTime))
            return fail(platform_error("XTest refused a key event"));
          XFlush(d_.get());
          return {};
        } else if constexpr (std::is_same_v<E, MouseButtonDown> ||
                             std::is_same_v<E, MouseButtonUp>) {
          const auto number = button_number(e.button);
          if (!number) return {};
          return button(*number, std::is_same_v<E, MouseButtonDown>);
        } else {
          // Away from the user is button 4, towards 5; tilt left 6, right 7.
          if (e.delta_y != 0.0) {
            if (auto r = wheel(e.delta_y, carried_y_, 4, 5); !r) return r;
          }
          if (e.delta_x != 0.0) return wheel(e.delta_x, carried_x_, 7, 6);
          return {};
        }
      },
      event);
}

Result<void> InputInjectorX11::warp(std::int32_t x, std::int32_t y) {
  if (connection_lost(d_.get())) return fail(platform_error(kLost));
  note_injected_motion(x, y);
  if (!XTestFakeMotionEvent(d_.get(), -1, x, y, CurrentTime))
    return fail(platform_error("XTest refused a motion event"));
  XFlush(d_.get());
  return {};
}

Result<void> InputInjectorX11::move_by(std::int32_t dx, std::int32_t dy) {
  Point base;
  if (last_position_) {
    base = *last_position_;
  } else {
    auto now = cursor_position();
    if (!now) return fail(std::move(now).error());
    base = *now;
  }
  std::int64_t tx = std::int64_t{base.x} + dx;
  std::int64_t ty = std::int64_t{base.y} + dy;
  if (const auto* listed = monitors(); listed) {
    bool inside = false;
    for (const auto& m : *listed) inside = inside || contains(m, tx, ty);
    if (!inside) {
      const PlatformMonitor* nearest = &listed->front();
      for (const auto& m : *listed)
        if (distance2(m, base.x, base.y) < distance2(*nearest, base.x, base.y)) nearest = &m;
      tx = std::clamp<std::int64_t>(tx, nearest->x, std::int64_t{nearest->x} + nearest->width - 1);
      ty = std::clamp<std::int64_t>(ty, nearest->y, std::int64_t{nearest->y} + nearest->height - 1);
    }
  }
  const Point target{saturate32(tx), saturate32(ty)};
  if (auto r = warp(target.x, target.y); !r) return r;
  last_position_ = target;
  return {};
}

Result<void> InputInjectorX11::set_cursor_position(std::int32_t x, std::int32_t y) {
  if (auto r = warp(x, y); !r) return r;
  last_position_ = Point{x, y};
  return {};
}

Result<Point> InputInjectorX11::cursor_position() {
  if (connection_lost(d_.get())) return fail(platform_error(kLost));
  Window root_return = 0;
  Window child = 0;
  int rx = 0;
  int ry = 0;
  int wx = 0;
  int wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(d_.get(), DefaultRootWindow(d_.get()), &root_return, &child, &rx, &ry, &wx,
                     &wy, &mask))
    return fail(platform_error("XQueryPointer failed"));
  return Point{rx, ry};
}

Result<void> InputInjectorX11::set_cursor_visible(bool visible) {
  if (connection_lost(d_.get())) return fail(platform_error(kLost));
  // XFixes counts hides per connection and refuses a show without a hide.
  if (visible && cursor_hidden_) {
    XFixesShowCursor(d_.get(), DefaultRootWindow(d_.get()));
    cursor_hidden_ = false;
  } else if (!visible && !cursor_hidden_) {
    XFixesHideCursor(d_.get(), DefaultRootWindow(d_.get()));
    cursor_hidden_ = true;
  }
  XFlush(d_.get());
  return {};
}

Result<void> InputInjectorX11::move_relative(std::int32_t dx, std::int32_t dy) {
  if (connection_lost(d_.get())) return fail(platform_error(kLost));
  note_injected_motion(dx, dy);
  if (!XTestFakeRelativeMotionEvent(d_.get(), dx, dy, CurrentTime))
    return fail(platform_error("XTest refused a motion event"));
  XFlush(d_.get());
  last_position_.reset();
  return {};
}

}  // namespace velkaro::core::platform::x11
