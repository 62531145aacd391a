#pragma once

// Injects the input a server sends to this client machine, remembering
// every key and button it pressed and has not released, so that nothing
// stays down here after the input moved on and no cursor stays hidden.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/input_event.hpp"
#include "core/platform/platform.hpp"
#include "daemon/input/held_input.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::input {

// The event in its debug form, for log lines.
std::string describe_event(const core::InputEvent& event);

class ClientInjector {
 public:
  explicit ClientInjector(std::unique_ptr<core::platform::InputInjector> injector);
  ClientInjector(ClientInjector&&) noexcept = default;
  ClientInjector& operator=(ClientInjector&&) = delete;
  ~ClientInjector();

  // Tracks the event, then injects it; the tracking stays when it fails.
  Result<void> inject_tracked(const core::InputEvent& event);
  bool is_held_input(const core::InputEvent& event) const {
    return input::is_held_input(held_, event);
  }
  // Releases every held button, then every held key, most recent first.
  void release_held_input();

  const HeldInput& held() const { return held_; }
  core::platform::InputInjector& injector() { return *injector_; }
  // Set by the client session around hiding and showing the cursor.
  bool cursor_hidden = false;

 private:
  HeldInput held_;
  std::unique_ptr<core::platform::InputInjector> injector_;
};

Result<ClientInjector> create_client_injector();

}  // namespace velkaro::daemon::input
