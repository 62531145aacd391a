#include "ui/app/notification.hpp"

#include "ui/app/app_log.hpp"

namespace velkaro::ui::app {

void show_notification(shell::DesktopShell& shell, std::string_view title, std::string_view body) {
  if (auto shown = shell.notify(title, body); !shown) {
    app_log()->warn("Failed to show a notification: {}", shown.error().text());
  }
}

}  // namespace velkaro::ui::app
