#pragma once

// The page bridge's texts, without GTK: a call arrives as the JSON text
// {"cmd": name, "args": object}; its answer leaves as {"ok": value} or
// {"error": "text"}.

#include <string>
#include <string_view>

#include "ipc/json/value.hpp"
#include "runtime/result.hpp"

namespace velkaro::ui::shell::gtk {

// The origin of the program's own page.
inline constexpr std::string_view kPageOrigin = "velkaro://app/";
// The address the main window opens.
inline constexpr std::string_view kPageIndexAddress = "velkaro://app/index.html";

struct PageMessage {
  std::string cmd;
  ipc::json::Value args;  // always an object
};

// Reads one call. Fails, with a text the page receives, when the text is not
// JSON, not an object, has no text "cmd", or "args" that is not an object. A
// missing or null "args" reads as an empty object.
Result<PageMessage> read_page_message(std::string_view text);

// The answer texts. `value_json` is a complete JSON text.
std::string ok_reply(std::string_view value_json);
std::string error_reply(std::string_view text);

// Whether an address belongs to the program's own page.
bool is_page_address(std::string_view address);

// The window label the permission check uses for a call from the page at
// `address` in the window `window_label`: the copy-progress view of the page
// is checked as that window.
std::string_view calling_window_label(std::string_view address, std::string_view window_label);

}  // namespace velkaro::ui::shell::gtk
