#pragma once

// Desktop notifications on Linux, through the session's notification server.

#include <string_view>

#include "runtime/result.hpp"

namespace velkaro::ui::shell::gtk {

// Shows one notification. Title and body are plain text, often from another
// machine; servers read markup in them, so both go out escaped. Any thread.
Result<void> show_desktop_notification(std::string_view title, std::string_view body);

}  // namespace velkaro::ui::shell::gtk
