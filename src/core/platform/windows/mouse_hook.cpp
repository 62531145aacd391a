#include "core/platform/windows/mouse_hook.hpp"

namespace velkaro::core::platform::windows {

namespace {

double wheel_notches(std::uint32_t mouse_data) {
  const auto amount = static_cast<std::int16_t>(static_cast<std::uint16_t>(mouse_data >> 16));
  return amount / 120.0;
}

}  // namespace

std::optional<InputEvent> mouse_hook_event(std::uint32_t message, std::uint32_t mouse_data) {
  const auto extra = [mouse_data] {
    return (mouse_data >> 16) == 1 ? MouseButton::back() : MouseButton::forward();
  };
  switch (message) {
    case kMsgLeftDown:
      return MouseButtonDown{MouseButton::left()};
    case kMsgLeftUp:
      return MouseButtonUp{MouseButton::left()};
    case kMsgRightDown:
      return MouseButtonDown{MouseButton::right()};
    case kMsgRightUp:
      return MouseButtonUp{MouseButton::right()};
    case kMsgMiddleDown:
      return MouseButtonDown{MouseButton::middle()};
    case kMsgMiddleUp:
      return MouseButtonUp{MouseButton::middle()};
    case kMsgExtraDown:
      return MouseButtonDown{extra()};
    case kMsgExtraUp:
      return MouseButtonUp{extra()};
    case kMsgWheel:
      return Scroll{0.0, wheel_notches(mouse_data)};
    case kMsgHorizontalWheel:
      return Scroll{wheel_notches(mouse_data), 0.0};
    default:
      return std::nullopt;
  }
}

bool is_user_relative_motion(const RawMouseFacts& raw) {
  if (raw.bytes_read == 0 || raw.bytes_read == 0xFFFFFFFFu) return false;
  if (!raw.from_mouse || !raw.has_device) return false;
  if ((raw.flags & 0x0001) != 0) return false;
  return raw.dx != 0 || raw.dy != 0;
}

}  // namespace velkaro::core::platform::windows
