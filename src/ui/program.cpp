#include "ui/program.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "runtime/runtime.hpp"
#include "ui/app/notification.hpp"
#include "ui/app/ui_settings_file.hpp"
#include "ui/config/page_files.hpp"
#include "ui/control/event_pump.hpp"
#include "ui/daemon_process/app_daemon_control.hpp"
#include "ui/daemon_process/ensure_daemon.hpp"
#include "ui/daemon_process/sidecar_child.hpp"
#include "ui/interrupt.hpp"
#include "ui/output_redirect.hpp"
#include "ui/program_exit.hpp"
#include "ui/start_up.hpp"
#include "ui/tray/tray_glyph.hpp"
#include "ui/tray/tray_view.hpp"
#include "ui/updates/http_client.hpp"
#include "ui/updates/update_feed.hpp"
#include "ui/updates/update_source.hpp"
#include "ui/updates/update_task.hpp"

namespace velkaro::ui {

namespace {

// The event pump's outlets: the page events to every window (a shell
// without a web view drops them), the tray's refresh, notifications and
// the copy progress through the tray.
PumpOutlets pump_outlets(const tray::TrayApp& tray) {
  PumpOutlets outlets;
  outlets.pages = &tray.shell;
  outlets.clock = tray.state.client_slot.options().clock;
  outlets.refresh_tray_status = [tray]() { return tray::refresh_tray_status(tray); };
  outlets.show_notification = [&shell = tray.shell](std::string_view title, std::string_view body) {
    app::show_notification(shell, title, body);
  };
  outlets.emit_copy_progress = [tray](std::string_view name, std::uint64_t received,
                                      std::uint64_t total) {
    tray::emit_copy_progress(tray, name, received, total);
  };
  return outlets;
}

}  // namespace

int run_program(ProgramStart start) {
  const auto& args = start.args;
  const auto& settings = start.settings;
  auto context = config::make_app_context(config::embedded_page_files());
  if (!context) {
    print_error(context.error().text());
    return kNoAppContextExit;
  }

  runtime::Runtime runtime(2);
  app::AppState state(settings.daemon_lifecycle);
  auto update_state = updates::new_update_state(context->package.version_text,
                                                settings.update_policy, updates::update_base_url());

  auto made = start.make_shell(*context);
  if (!made) {
    print_error(made.error().text());
    return 1;
  }
  ProgramShell& platform = *made;
  shell::DesktopShell& shell = *platform.shell;

  daemon_process::DaemonApp daemon{
      .state = state,
      .pages = shell,
      .sidecar = daemon_process::SidecarProgram::beside_executable(),
      .updates = [&update_state]() -> const updates::Updates* { return update_state.get(); }};
  tray::TrayMemory memory;
  tray::TrayApp tray{state, shell, memory, runtime.executor(), {}, {}, {}};
  tray.ensure_daemon = [daemon]() { return daemon_process::ensure_daemon(daemon); };
  tray.kill_daemon_sidecar = [daemon] { daemon_process::kill_daemon_sidecar(daemon); };
  tray.render_glyph = [side = platform.glyph_side](tray::TrayGlyphState s) {
    return tray::render_tray_glyph(s, side);
  };
  start.second_launches.attach(shell, tray);

  // The update check and install, where this platform's HTTPS client can
  // be made; without it the update task is not started and the update
  // commands say updates are not part of this build.
  app::UiSettingsFile settings_file;
  daemon_process::AppDaemonControl daemon_control(daemon);
  auto http = updates::platform_http_client();
  std::shared_ptr<updates::UpdateContext> update_context;
  AppProgramExit program_exit(args, tray);
  std::unique_ptr<updates::InstallContext> install_context;
  if (http) {
    update_context = std::make_shared<updates::UpdateContext>(
        updates::UpdateContext{.updates = *update_state,
                               .pages = shell,
                               .settings = settings_file,
                               .daemon = daemon_control,
                               .http = **http,
                               .clock = runtime::system_clock(),
                               .base_address = std::string(updates::update_base_url()),
                               .plugin_settings = context->plugins,
                               .targets = updates::updater_targets(),
                               .limits = {}});
    install_context = std::make_unique<updates::InstallContext>(
        updates::InstallContext{.update = *update_context,
                                .program = program_exit,
                                .staging_parent = {},
                                .limits = updates::installer_download_limits()});
  } else {
    print_error(http.error().context("Updates are off").text());
  }
  ProgramParts parts{.state = state,
                     .tray = tray,
                     .daemon = daemon,
                     .updates = *update_state,
                     .update_context = update_context.get(),
                     .install_context = install_context.get()};
  if (platform.wire) platform.wire(parts);

  StartUp set_up{tray, args, {}, {}, {}};
  set_up.start_updates = [&] {
    if (!update_context) return;
    (void)updates::spawn_update_task(runtime.executor(), update_context,
                                     updates::pending_update_installer(*install_context));
  };
  set_up.install_ctrl_c = [&tray]() {
    return install_interrupt_handler([tray] {
      ctrl_c_cleanup(tray);
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(0);
    });
  };
  set_up.start_event_pump = [&tray] {
    asio::co_spawn(tray.executor, daemon_event_pump(tray.state.client_slot, pump_outlets(tray)),
                   asio::detached);
  };
  (void)shell.run_on_main_thread([&] {
    // The icon is made here; set-up then draws it and its menu.
    auto glyph = tray.render_glyph(1);
    Result<void> icon = glyph ? platform.create_tray_icon(
                                    *glyph, tray::kTooltipStarting,
                                    TrayIconEvents{.on_menu =
                                                       [&tray](std::string_view id) {
                                                         tray::on_tray_menu_event(tray, id);
                                                       },
                                                   .on_click =
                                                       [&tray](tray::TrayClick click) {
                                                         tray::on_tray_icon_event(tray, click);
                                                       }})
                              : Result<void>(fail(glyph.error()));
    if (!icon) {
      print_error(icon.error().context("Failed to create the tray icon").text());
      shell.exit_program(1);
      return;
    }
    if (auto set = setup_app(set_up); !set) {
      print_error(set.error().text());
      shell.exit_program(1);
    }
  });
  const int code = platform.run();
  std::fflush(stdout);
  std::fflush(stderr);
  // The tasks run for the life of the program; the process ends under them.
  std::_Exit(code);
}

}  // namespace velkaro::ui
