#include "daemon/input/client_injector.hpp"

#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "daemon/input/input_log.hpp"
#include "runtime/logging.hpp"

namespace velkaro::daemon::input {
namespace {

using core::InputEvent;
using core::MouseButton;

std::string describe_button(MouseButton b) {
  switch (b.kind) {
    case MouseButton::Kind::Left:
      return "Left";
    case MouseButton::Kind::Right:
      return "Right";
    case MouseButton::Kind::Middle:
      return "Middle";
    case MouseButton::Kind::Back:
      return "Back";
    case MouseButton::Kind::Forward:
      return "Forward";
    case MouseButton::Kind::Other:
      return fmt::format("Other({})", b.number);
  }
  return "Unknown";
}

std::string describe_usage(const std::optional<std::uint16_t>& usage) {
  return usage ? fmt::format("Some({})", *usage) : std::string("None");
}

}  // namespace

std::string describe_event(const InputEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, core::KeyDown>) {
          return fmt::format("KeyDown {{ scancode: {}, usage: {} }}", e.scancode,
                             describe_usage(e.usage));
        } else if constexpr (std::is_same_v<E, core::KeyUp>) {
          return fmt::format("KeyUp {{ scancode: {}, usage: {} }}", e.scancode,
                             describe_usage(e.usage));
        } else if constexpr (std::is_same_v<E, core::MouseButtonDown>) {
          return fmt::format("MouseButtonDown {{ button: {} }}", describe_button(e.button));
        } else if constexpr (std::is_same_v<E, core::MouseButtonUp>) {
          return fmt::format("MouseButtonUp {{ button: {} }}", describe_button(e.button));
        } else {
          return fmt::format("Scroll {{ delta_x: {}, delta_y: {} }}", e.delta_x, e.delta_y);
        }
      },
      event);
}

ClientInjector::ClientInjector(std::unique_ptr<core::platform::InputInjector> injector)
    : injector_(std::move(injector)) {}

ClientInjector::~ClientInjector() {
  if (!injector_) return;  // moved from
  release_held_input();
  if (cursor_hidden) (void)injector_->set_cursor_visible(true);
}

Result<void> ClientInjector::inject_tracked(const InputEvent& event) {
  track_held_input(held_, event);
  return injector_->inject(event);
}

void ClientInjector::release_held_input() {
  HeldInput held = std::exchange(held_, HeldInput{});
  std::vector<InputEvent> releases;
  for (auto it = held.buttons.rbegin(); it != held.buttons.rend(); ++it)
    releases.emplace_back(core::MouseButtonUp{*it});
  for (auto it = held.keys.rbegin(); it != held.keys.rend(); ++it)
    releases.emplace_back(core::KeyUp{it->first, it->second});
  for (const auto& e : releases) {
    if (auto r = injector_->inject(e); !r)
      input_log().debug("Failed to let go of {}: {}", describe_event(e), r.error().text());
  }
}

Result<ClientInjector> create_client_injector() {
  auto injector = core::platform::platform_input_injector();
  if (!injector) return fail(std::move(injector).error());
  input_log().info("Input injector created");
  return ClientInjector(std::move(*injector));
}

}  // namespace velkaro::daemon::input
