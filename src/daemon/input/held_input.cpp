#include "daemon/input/held_input.hpp"

#include <algorithm>
#include <variant>

namespace velkaro::daemon::input {

using core::InputEvent;
using core::MouseButton;

void track_held_input(HeldInput& held, const InputEvent& event) {
  if (const auto* down = std::get_if<core::KeyDown>(&event)) {
    const bool present = std::any_of(held.keys.begin(), held.keys.end(),
                                     [&](const auto& k) { return k.first == down->scancode; });
    if (!present) held.keys.emplace_back(down->scancode, down->usage);
  } else if (const auto* up = std::get_if<core::KeyUp>(&event)) {
    std::erase_if(held.keys, [&](const auto& k) { return k.first == up->scancode; });
  } else if (const auto* bdown = std::get_if<core::MouseButtonDown>(&event)) {
    if (std::find(held.buttons.begin(), held.buttons.end(), bdown->button) == held.buttons.end())
      held.buttons.push_back(bdown->button);
  } else if (const auto* bup = std::get_if<core::MouseButtonUp>(&event)) {
    std::erase_if(held.buttons, [&](const MouseButton& b) { return b == bup->button; });
  }
}

bool is_held_input(const HeldInput& held, const InputEvent& event) {
  if (const auto* up = std::get_if<core::KeyUp>(&event))
    return std::any_of(held.keys.begin(), held.keys.end(),
                       [&](const auto& k) { return k.first == up->scancode; });
  if (const auto* bup = std::get_if<core::MouseButtonUp>(&event))
    return std::find(held.buttons.begin(), held.buttons.end(), bup->button) != held.buttons.end();
  return false;
}

}  // namespace velkaro::daemon::input
