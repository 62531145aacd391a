#pragma once

// Injects input into the X server through XTest: keys by their HID usage,
// the five buttons, wheel motion as button presses, absolute and relative
// pointer moves; shows and hides the cursor with XFixes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/platform/platform.hpp"
#include "core/platform/x11/connection_x11.hpp"

namespace velkaro::core::platform::x11 {

class InputInjectorX11 final : public InputInjector {
 public:
  explicit InputInjectorX11(DisplayPtr display);

  Result<void> inject(const InputEvent& event) override;
  Result<void> move_by(std::int32_t dx, std::int32_t dy) override;
  Result<void> set_cursor_position(std::int32_t x, std::int32_t y) override;
  Result<Point> cursor_position() override;
  Result<void> set_cursor_visible(bool visible) override;
  bool pointer_held() override { return false; }
  Result<void> move_relative(std::int32_t dx, std::int32_t dy) override;

 private:
  Result<void> button(unsigned number, bool press);
  Result<void> wheel(double delta, std::int64_t& carried, unsigned positive, unsigned negative);
  Result<void> warp(std::int32_t x, std::int32_t y);
  // The displays that moves stay inside. Listed once, then again only when
  // the server announces a screen change, when an enumeration of this
  // process (the periodic display check) published a newer list, or when
  // the list is 2 s old: a move costs no question to the server.
  const std::vector<PlatformMonitor>* monitors();

  DisplayPtr d_;
  std::vector<PlatformMonitor> monitors_;
  bool monitors_known_ = false;
  std::uint64_t monitors_generation_ = 0;
  std::chrono::steady_clock::time_point monitors_listed_;
  std::optional<Point> last_position_;
  bool cursor_hidden_ = false;
  // Wheel units (120 a notch) not yet injected as a button press.
  std::int64_t carried_x_ = 0;
  std::int64_t carried_y_ = 0;
};

// Wheel units for a delta in notches: truncated toward zero, saturated to
// 32 bits, 0 for not-a-number.
std::int64_t wheel_units(double notches);

}  // namespace velkaro::core::platform::x11
