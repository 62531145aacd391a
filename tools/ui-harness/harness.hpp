#pragma once
// What every line of ui-harness works with, and the form of a line handler.
// A handler gets the text after its word and answers one output line
// ("response ...", "ok", ...) or an error, printed as "error <text>".
// Handlers run one at a time, in the order of the input lines.

#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "fake_shell.hpp"
#include "runtime/result.hpp"
#include "ui/app/app_state.hpp"
#include "ui/app/ui_settings_file.hpp"
#include "ui/control/client_slot.hpp"

namespace ui_harness {

struct Harness {
  explicit Harness(velkaro::ui::ClientOptions options)
      : state(velkaro::ui::app::load_ui_settings().daemon_lifecycle, std::move(options)) {}
  // The program's shared state, read from the settings file at start as the
  // desktop program does.
  velkaro::ui::app::AppState state;
  // One shared client for every line, as the desktop program has: the state's.
  velkaro::ui::ClientSlot& slot = state.client_slot;
  // The shell without a display; it prints what it opens, notifies and emits.
  velkaro::testing::FakeShell shell{&std::cout};
};

struct LineHandler {
  std::string_view word;  // the line's first word
  asio::awaitable<velkaro::Result<std::string>> (*run)(Harness& harness, std::string_view rest);
};

// request, status, setter, topology, stop-daemon (control_lines.cpp).
std::span<const LineHandler> control_lines();
// settings, settings-set, get-status, notices (app_lines.cpp).
std::span<const LineHandler> app_lines();

}  // namespace ui_harness
