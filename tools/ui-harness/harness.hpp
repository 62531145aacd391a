#pragma once
// What every line of ui-harness works with, and the form of a line handler.
// A handler gets the text after its word and answers one output line
// ("response ...", "ok", ...) or an error, printed as "error <text>".
// Handlers run one at a time, in the order of the input lines.

#include <span>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "runtime/result.hpp"
#include "ui/control/client_slot.hpp"

namespace ui_harness {

struct Harness {
  explicit Harness(velkaro::ui::ClientOptions options) : slot(std::move(options)) {}
  // One shared client for every line, as the desktop program has.
  velkaro::ui::ClientSlot slot;
};

struct LineHandler {
  std::string_view word;  // the line's first word
  asio::awaitable<velkaro::Result<std::string>> (*run)(Harness& harness, std::string_view rest);
};

// request, status, setter, topology, stop-daemon (control_lines.cpp).
std::span<const LineHandler> control_lines();

}  // namespace ui_harness
