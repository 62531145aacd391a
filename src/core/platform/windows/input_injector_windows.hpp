#pragma once

// Input from another machine played back on this one through SendInput:
// keys by scan code (so this machine's layout decides what they type),
// buttons and wheels as mouse inputs, motion as exact absolute positions or
// as plain relative motion.

#include <optional>

#include "core/platform/platform.hpp"
#include "core/platform/windows/injection_math.hpp"

namespace velkaro::core::platform::windows {

class InputInjectorWindows final : public InputInjector {
 public:
  Result<void> inject(const InputEvent& event) override;
  Result<void> move_by(std::int32_t dx, std::int32_t dy) override;
  Result<void> set_cursor_position(std::int32_t x, std::int32_t y) override;
  Result<platform::Point> cursor_position() override;
  Result<void> set_cursor_visible(bool visible) override;
  bool pointer_held() override;
  Result<void> move_relative(std::int32_t dx, std::int32_t dy) override;

 private:
  // Where this injector last put the cursor; none after relative motion.
  std::optional<Point> last_position_;
};

}  // namespace velkaro::core::platform::windows
