#pragma once

// The keys and mouse buttons that one side pressed on a machine and has not
// released, in press order: kept by the client's injector for what the
// server pressed here, and by the server's routing for what it pressed on
// the client that has the input and for the buttons held on this machine.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/input_event.hpp"

namespace velkaro::daemon::input {

struct HeldInput {
  std::vector<std::pair<std::uint32_t, std::optional<std::uint16_t>>> keys;  // press order
  std::vector<core::MouseButton> buttons;                                    // press order
};

void track_held_input(HeldInput& held, const core::InputEvent& event);

// A release of a key or button that `held` holds.
bool is_held_input(const HeldInput& held, const core::InputEvent& event);

}  // namespace velkaro::daemon::input
