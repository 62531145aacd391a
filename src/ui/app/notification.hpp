#pragma once

// Desktop notifications of the daemon's notices.

#include <string_view>

#include "ui/shell/desktop_shell.hpp"

namespace velkaro::ui::app {

// Shows a desktop notification; a failure is logged as a warning and
// nothing else happens.
void show_notification(shell::DesktopShell& shell, std::string_view title, std::string_view body);

}  // namespace velkaro::ui::app
