#include "ui/start_up.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "ui/app/app_log.hpp"
#include "ui/app/main_window.hpp"
#include "ui/tray/tray_icon.hpp"

namespace velkaro::ui {

namespace {
constexpr std::chrono::milliseconds kFirstCheckDelay{100};
}

bool has_background_switch(std::span<const std::string> args) {
  return std::ranges::any_of(args, [](const std::string& a) { return a == kBackgroundSwitch; });
}

bool keep_running_in_tray(const RunEvent& event, bool windows_left) {
  return event.kind == RunEvent::Kind::kExitRequested && !event.exit_code && !windows_left;
}

void on_main_window_event(const tray::TrayApp& app, std::string_view label, WindowEvent event) {
  if (event != WindowEvent::kDestroyed || label != shell::kMainWindowLabel) return;
  const auto tray_state = app.state.tray_state.get();
  tray::build_tray_menu(app, false, tray_state.daemon_running, tray_state.role);
}

void on_second_instance(const tray::TrayApp& app, std::span<const std::string> args,
                        std::string_view working_folder) {
  (void)args;
  (void)working_folder;
  app::show_main_window(app.shell);
}

void ctrl_c_cleanup(const tray::TrayApp& app) {
  if (app.state.daemon_lifecycle.get() == app::DaemonLifecycleMode::kShutdownWithApp &&
      app.kill_daemon_sidecar) {
    app.kill_daemon_sidecar();
  }
}

asio::awaitable<void> startup_daemon_task(tray::TrayApp app) {
  co_await app.state.client_slot.options().clock->sleep_for(kFirstCheckDelay);
  Result<void> started = fail("the start check is not part of this build");
  if (app.ensure_daemon) started = co_await app.ensure_daemon();
  std::string tooltip;
  if (started) {
    app::app_log()->info("Daemon ready");
    tooltip = std::string(tray::kTooltipOff);
  } else {
    app::app_log()->error("Failed to start daemon: {}", started.error().text());
    tooltip = std::string(tray::kTooltipNotRunning);
  }
  (void)app.shell.run_on_main_thread(
      [app, tooltip = std::move(tooltip)] { tray::set_tray_tooltip(app, tooltip); });
}

Result<void> setup_app(StartUp& start) {
  const auto& app = start.tray;
  // The icon: the grey glyph and the starting tooltip.
  if (!app.render_glyph) return fail("Failed to create the tray icon: no glyph");
  auto glyph = app.render_glyph(1);
  if (!glyph) return fail(glyph.error().context("Failed to create the tray icon"));
  if (auto made = app.shell.set_tray_picture(*glyph); !made) {
    return fail(made.error().context("Failed to create the tray icon"));
  }
  tray::set_tray_tooltip(app, tray::kTooltipStarting);

  if (!has_background_switch(start.args)) app::show_main_window(app.shell);
  const bool visible = app.shell.window_visible(shell::kMainWindowLabel);
  tray::build_tray_menu(app, visible, false, app::TrayRole::kNone);

  if (start.start_updates) start.start_updates();
  if (start.install_ctrl_c) {
    if (auto installed = start.install_ctrl_c(); !installed) {
      app::app_log()->error("Failed to install Ctrl-C daemon cleanup handler: {}",
                            installed.error().text());
    }
  }
  asio::co_spawn(app.executor, startup_daemon_task(app), asio::detached);
  asio::co_spawn(app.executor, tray::tray_status_loop(app), asio::detached);
  if (start.start_event_pump) start.start_event_pump();
  return {};
}

}  // namespace velkaro::ui
