// WebDriver's hold on the program's window, for the end-to-end tests only:
// with VELKARO_UI_AUTOMATION=1 in the environment the web context accepts an
// automation session (WebKitWebDriver, reached through the inspector server
// that WEBKIT_INSPECTOR_SERVER opens) and hands it the main window's view.
// Without that variable nothing here is switched on.

#include <cstdlib>
#include <string_view>

#include "ui/app/app_log.hpp"
#include "ui/config/command_permissions.hpp"
#include "ui/shell/gtk/shell_state.hpp"

namespace velkaro::ui::shell::gtk {

namespace {

using app::app_log;

constexpr const char* kAutomationVariable = "VELKARO_UI_AUTOMATION";

// The session asks for a browsing context: the main window's view, shown,
// is the one it drives; the program opens no views of the driver's own.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto& state = *static_cast<GtkShell::State*>(data);
  auto* page = state.find(config::kMainWindowLabel);
  if (!page) {
    app_log()->warn("An automation session asked for the window before it was made");
    return nullptr;
  }
  gtk_widget_show_all(page->window);
  return page->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& state = *static_cast<GtkShell::State*>(data);
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "velkaro-ui");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), &state);
  app_log()->warn("An automation session controls the window");
}

}  // namespace

bool automation_requested() {
  const char* value = std::getenv(kAutomationVariable);
  return value && std::string_view(value) == "1";
}

void allow_automation(GtkShell::State& state) {
  state.automation = true;
  webkit_web_context_set_automation_allowed(state.context, TRUE);
  g_signal_connect(state.context, "automation-started", G_CALLBACK(on_automation_started), &state);
  app_log()->warn("Automation is allowed ({}=1): a WebDriver client may drive the window",
                  kAutomationVariable);
}

}  // namespace velkaro::ui::shell::gtk
