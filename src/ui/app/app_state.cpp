#include "ui/app/app_state.hpp"

#include "ui/app/ui_settings_file.hpp"

namespace velkaro::ui::app {

std::unique_ptr<AppState> create_app_state(ClientOptions client_options) {
  return std::make_unique<AppState>(load_ui_settings().daemon_lifecycle, std::move(client_options));
}

}  // namespace velkaro::ui::app
