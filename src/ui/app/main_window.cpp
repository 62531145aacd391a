#include "ui/app/main_window.hpp"

#include "ui/app/app_log.hpp"

namespace velkaro::ui::app {

namespace {

// Neither request may stop the other; a refusal changes nothing the user
// could act on, so it is not reported.
void bring_forward(shell::DesktopShell& shell) {
  (void)shell.show_window(shell::kMainWindowLabel);
  (void)shell.focus_window(shell::kMainWindowLabel);
}

}  // namespace

void show_main_window(shell::DesktopShell& shell) {
  if (shell.window_exists(shell::kMainWindowLabel)) {
    bring_forward(shell);
    return;
  }
  const auto label = shell.first_window_label();
  if (!label) return;
  if (auto created = shell.create_window_from_entry(*label); !created) {
    app_log()->error("Failed to open the window: {}", created.error().text());
    return;
  }
  bring_forward(shell);
}

Result<void> open_main_devtools(shell::DesktopShell& shell) {
  if (!shell.window_exists(shell::kMainWindowLabel)) return fail("Main window not found");
  return shell.open_devtools(shell::kMainWindowLabel);
}

}  // namespace velkaro::ui::app
