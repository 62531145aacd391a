#pragma once

// The daemon reaches the keyboard, pointer and displays of the operating
// system only through these three interfaces. Each platform layer supplies
// one implementation of each and a factory that makes it; the caller owns
// what a factory returns. Every failure is an error value whose text starts
// with "Platform error: ".

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/input_event.hpp"
#include "core/platform/capture_queue.hpp"
#include "core/platform/platform_monitor.hpp"
#include "runtime/result.hpp"

namespace velkaro::core {
struct PortalSegment;  // a linked display edge of this machine (topology model)
}

namespace velkaro::core::platform {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// The hook shortcut: a key's HID usage with the modifier bits that go with it.
struct HookShortcut {
  std::uint16_t usage = 0;
  std::uint8_t modifiers = 0;
  friend bool operator==(const HookShortcut&, const HookShortcut&) = default;
};

// The shortcut packed into one word: bit 31 set, modifiers in bits 16..23,
// the usage in bits 0..15; no shortcut is 0.
constexpr std::uint32_t hook_shortcut_word(std::optional<HookShortcut> shortcut) {
  if (!shortcut) return 0;
  return 0x8000'0000u | (std::uint32_t{shortcut->modifiers} << 16) | shortcut->usage;
}

constexpr std::optional<HookShortcut> hook_shortcut_of_word(std::uint32_t word) {
  if ((word & 0x8000'0000u) == 0) return std::nullopt;
  return HookShortcut{static_cast<std::uint16_t>(word & 0xFFFFu),
                      static_cast<std::uint8_t>((word >> 16) & 0xFFu)};
}

// State shared by every object of the platform layer, once per process.
struct PlatformFlags {
  std::atomic<bool> remote{false};    // input is on another machine
  std::atomic<bool> relative{false};  // remote motion comes as raw counts
  std::atomic<std::uint32_t> hook_shortcut{0};
  std::atomic<bool> hooks_installed{false};  // the capture sees input right now
};

PlatformFlags& platform_flags();

// "Platform error: <text>".
Error platform_error(std::string_view text);

class MonitorEnumerator {
 public:
  virtual ~MonitorEnumerator() = default;
  virtual Result<std::vector<PlatformMonitor>> enumerate_monitors() = 0;
};

class InputCapture {
 public:
  virtual ~InputCapture() = default;
  // Starts capturing into `sender`; a running capture drops the sender and
  // reports success.
  virtual Result<void> start(CaptureSender sender) = 0;
  // Stops capturing and waits for the capture thread to end.
  virtual Result<void> stop() = 0;
  virtual bool is_running() const = 0;
  virtual void set_remote(bool remote) = 0;
  // Whether the capture itself places the pointer when input comes back.
  virtual bool positions_pointer() const = 0;
  virtual Result<void> warp_cursor(std::int32_t x, std::int32_t y) = 0;
  virtual void set_portal_segments(std::span<const PortalSegment> segments) = 0;
  // Whether an application here holds the pointer (hides or confines it).
  virtual bool pointer_held() = 0;
  virtual void set_relative(bool relative) = 0;
  virtual void set_hook_shortcut(std::optional<HookShortcut> shortcut) = 0;
};

class InputInjector {
 public:
  virtual ~InputInjector() = default;
  virtual Result<void> inject(const InputEvent& event) = 0;
  // Moves the cursor by exactly (dx, dy) from where this injector last put it.
  virtual Result<void> move_by(std::int32_t dx, std::int32_t dy) = 0;
  virtual Result<void> set_cursor_position(std::int32_t x, std::int32_t y) = 0;
  virtual Result<Point> cursor_position() = 0;
  virtual Result<void> set_cursor_visible(bool visible) = 0;
  virtual bool pointer_held() = 0;
  // Plain relative motion, to which pointer speed and acceleration apply.
  virtual Result<void> move_relative(std::int32_t dx, std::int32_t dy) = 0;
};

// Supplied by the platform layer the program is built for.
Result<std::unique_ptr<MonitorEnumerator>> platform_monitor_enumerator();
Result<std::unique_ptr<InputCapture>> platform_input_capture();
Result<std::unique_ptr<InputInjector>> platform_input_injector();

}  // namespace velkaro::core::platform
