#pragma once

// The main window: brought forward, created anew after it was closed, and
// its developer tools.

#include "runtime/result.hpp"
#include "ui/shell/desktop_shell.hpp"

namespace velkaro::ui::app {

// Shows the window "main" and gives it the focus, creating it first from the
// configuration's first window entry when it does not exist. A refused show
// or focus is ignored; a failed creation is logged and shows nothing, so the
// next call tries again. Runs on the main thread.
void show_main_window(shell::DesktopShell& shell);

// Opens the developer tools of the main window's web view; fails with "Main
// window not found" while there is no main window.
Result<void> open_main_devtools(shell::DesktopShell& shell);

}  // namespace velkaro::ui::app
