#pragma once

// What the low-level mouse hook reports for a button or wheel message, and
// which raw mouse input counts as the user's own relative motion.

#include <cstdint>
#include <optional>

#include "core/input_event.hpp"

namespace velkaro::core::platform::windows {

// Mouse messages the hook acts on.
inline constexpr std::uint32_t kMsgMouseMove = 0x200;
inline constexpr std::uint32_t kMsgLeftDown = 0x201;
inline constexpr std::uint32_t kMsgLeftUp = 0x202;
inline constexpr std::uint32_t kMsgRightDown = 0x204;
inline constexpr std::uint32_t kMsgRightUp = 0x205;
inline constexpr std::uint32_t kMsgMiddleDown = 0x207;
inline constexpr std::uint32_t kMsgMiddleUp = 0x208;
inline constexpr std::uint32_t kMsgWheel = 0x20A;
inline constexpr std::uint32_t kMsgExtraDown = 0x20B;
inline constexpr std::uint32_t kMsgExtraUp = 0x20C;
inline constexpr std::uint32_t kMsgHorizontalWheel = 0x20E;

// The button or wheel event of a hooked message, from the message and the
// event's mouse data; none for moves and every other message (double clicks
// included). Extra button 1 is Back, any other number Forward; a wheel
// amount is the signed high word in 120ths of a notch.
std::optional<InputEvent> mouse_hook_event(std::uint32_t message, std::uint32_t mouse_data);

// One raw input record as the raw-input window reads it.
struct RawMouseFacts {
  std::uint32_t bytes_read = 0;  // the read's answer: 0 or all ones for a failure
  bool from_mouse = false;
  bool has_device = false;  // input made by an injection call has no device
  std::uint16_t flags = 0;  // bit 0: absolute motion
  std::int32_t dx = 0;
  std::int32_t dy = 0;
};

// Relative motion from a real mouse that moved at all.
bool is_user_relative_motion(const RawMouseFacts& raw);

}  // namespace velkaro::core::platform::windows
