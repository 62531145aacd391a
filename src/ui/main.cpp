// velkaro-ui: the desktop program on Linux. One GTK window showing the
// program's page, a tray icon that follows the daemon, and the daemon
// `velkarod` beside this program started when none runs.
//
//   velkaro-ui [--background]
//
// --background starts in the tray without showing the window. A second
// launch of the same user shows the first one's window and exits 0.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"
#include "runtime/user_dirs.hpp"
#include "ui/app/app_state.hpp"
#include "ui/app/notification.hpp"
#include "ui/app/ui_settings_file.hpp"
#include "ui/commands/command_call.hpp"
#include "ui/commands/command_context.hpp"
#include "ui/commands/daemon_process.hpp"
#include "ui/commands/dispatch_command.hpp"
#include "ui/config/app_context.hpp"
#include "ui/config/command_permissions.hpp"
#include "ui/config/page_files.hpp"
#include "ui/control/event_pump.hpp"
#include "ui/daemon_process/app_daemon_control.hpp"
#include "ui/daemon_process/daemon_app.hpp"
#include "ui/daemon_process/daemon_texts.hpp"
#include "ui/daemon_process/ensure_daemon.hpp"
#include "ui/daemon_process/sidecar_child.hpp"
#include "ui/interrupt.hpp"
#include "ui/output_redirect.hpp"
#include "ui/shell/gtk/gtk_shell.hpp"
#include "ui/single_instance.hpp"
#include "ui/start_up.hpp"
#include "ui/tray/tray_glyph.hpp"
#include "ui/tray/tray_icon.hpp"
#include "ui/tray/tray_view.hpp"
#include "ui/updates/http_client.hpp"
#include "ui/updates/update_feed.hpp"
#include "ui/updates/update_install.hpp"
#include "ui/updates/update_source.hpp"
#include "ui/updates/update_task.hpp"
#include "ui/updates/updates.hpp"

namespace {

namespace ui = velkaro::ui;
namespace gtk = velkaro::ui::shell::gtk;

// The exit code when the program's constant record cannot be made.
constexpr int kNoAppContextExit = 101;

void print_error(std::string_view text) { std::fprintf(stderr, "%s\n", std::string(text).c_str()); }

// The bridge's commands, handed to the command table; the answer goes back
// through the shell's sink, from whichever thread the command ends on.
gtk::CommandDispatch command_dispatch(ui::commands::CommandContext& context) {
  return [&context](std::string_view name, velkaro::ipc::json::Value args,
                    gtk::CommandAnswerSink answer) {
    ui::commands::CommandCall call{
        std::string(name), std::move(args),
        ui::commands::ReplyPath(
            [answer = std::move(answer)](ui::commands::CommandOutcome outcome) mutable {
              answer(gtk::CommandAnswer{.ok = outcome.ok, .json = std::move(outcome.json)});
            })};
    return ui::commands::dispatch_command(context, call);
  };
}

// What the tray icon's clicks are to the tray's logic.
ui::tray::TrayClick tray_click(gtk::TrayIconClick click) {
  if (click == gtk::TrayIconClick::kRightPress) {
    return {ui::tray::TrayButton::kRight, ui::tray::TrayButtonAction::kPress};
  }
  return {ui::tray::TrayButton::kLeft, ui::tray::TrayButtonAction::kRelease};
}

// The event pump's outlets: the page events to every window, the tray's
// refresh, notifications and the copy progress through the tray.
ui::PumpOutlets pump_outlets(const ui::tray::TrayApp& tray) {
  ui::PumpOutlets outlets;
  outlets.pages = &tray.shell;
  outlets.clock = tray.state.client_slot.options().clock;
  outlets.refresh_tray_status = [tray]() { return ui::tray::refresh_tray_status(tray); };
  outlets.show_notification = [&shell = tray.shell](std::string_view title, std::string_view body) {
    ui::app::show_notification(shell, title, body);
  };
  outlets.emit_copy_progress = [tray](std::string_view name, std::uint64_t received,
                                      std::uint64_t total) {
    ui::tray::emit_copy_progress(tray, name, received, total);
  };
  return outlets;
}

// How an installed update ends the program: the installer runs on its own
// and the program ends under the tasks, as on the console interrupt.
class AppProgramExit final : public ui::updates::ProgramExit {
 public:
  AppProgramExit(std::vector<std::string> args, const ui::tray::TrayApp& tray)
      : args_(std::move(args)), tray_(tray) {}

  std::vector<std::string> program_arguments() override {
    return {args_.begin() + (args_.empty() ? 0 : 1), args_.end()};
  }
  void clean_up_before_exit() override { ui::ctrl_c_cleanup(tray_); }
  void exit_program(int code) override {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
  }
  void restart_program() override {
    std::vector<char*> argv;
    for (auto& arg : args_) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    std::_Exit(1);
  }

 private:
  std::vector<std::string> args_;
  ui::tray::TrayApp tray_;
};

}  // namespace

int main(int argc, char** argv) {
  // Before any thread is made, so that only the interrupt thread takes
  // SIGINT and SIGTERM.
  ui::block_interrupt_signals();
  std::vector<std::string> args(argv, argv + argc);
  if (args.empty()) args.emplace_back("velkaro-ui");

  auto folder = velkaro::runtime::config_dir();
  if (folder) ui::redirect_output_without_console(*folder);
  // Info and up, whatever the environment says.
  (void)velkaro::runtime::init_logging("info");
  velkaro::runtime::set_log_filter(*velkaro::runtime::LogFilter::parse("info"));
  const auto settings = ui::app::load_ui_settings();

  // A second launch is handed to the first, which shows its window. The
  // guard's thread may call before the tray exists; such a call is dropped.
  gtk::GtkShell* shell_for_second = nullptr;
  ui::tray::TrayApp* tray_for_second = nullptr;
  std::mutex second_mu;
  std::unique_ptr<ui::InstanceGuard> guard;
  if (folder) {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec).string();
    auto taken = ui::take_single_instance(
        *folder, args, cwd, [&](std::vector<std::string> second_args, std::string second_cwd) {
          std::lock_guard lock(second_mu);
          if (!shell_for_second) return;
          (void)shell_for_second->run_on_main_thread([&, second_args, second_cwd] {
            std::lock_guard main_lock(second_mu);
            if (tray_for_second) ui::on_second_instance(*tray_for_second, second_args, second_cwd);
          });
        });
    if (taken) {
      if (auto* handed = std::get_if<ui::HandedOver>(&*taken)) {
        if (handed->acknowledged) return 0;
        print_error(ui::kAlreadyRunningText);
        return 1;
      }
      guard = std::move(std::get<std::unique_ptr<ui::InstanceGuard>>(*taken));
    } else {
      // Without the guard the program still runs, as one of possibly two.
      print_error(taken.error().text());
    }
  }

  auto context = ui::config::make_app_context(ui::config::embedded_page_files());
  if (!context) {
    print_error(context.error().text());
    return kNoAppContextExit;
  }

  velkaro::runtime::Runtime runtime(2);
  ui::app::AppState state(settings.daemon_lifecycle);
  auto updates = ui::updates::new_update_state(
      context->package.version_text, settings.update_policy, ui::updates::update_base_url());

  // The shell's commands reach the context below, made once the shell is.
  std::unique_ptr<ui::commands::CommandContext> commands;
  const ui::config::PageFileTable* page_table = context->page_files;
  auto made = gtk::GtkShell::create(gtk::GtkShellOptions{
      .windows = context->windows,
      .page_files = [page_table](std::string_view path)
          -> velkaro::Result<std::optional<ui::config::PageFile>> {
        if (!page_table) return std::optional<ui::config::PageFile>{};
        return ui::config::page_file(*page_table, path);
      },
      .permissions = context->permissions ? context->permissions : &ui::config::permission_table(),
      .dispatch =
          [&commands](std::string_view name, velkaro::ipc::json::Value args,
                      gtk::CommandAnswerSink answer) {
            // No command runs before set-up has made the context.
            if (!commands) return false;
            return command_dispatch(*commands)(name, std::move(args), std::move(answer));
          },
      .version = context->package.version_text,
      .on_refused_navigation = {}});
  if (!made) {
    print_error(made.error().text());
    return 1;
  }
  gtk::GtkShell& shell = **made;

  ui::daemon_process::DaemonApp daemon{
      .state = state,
      .pages = shell,
      .sidecar = ui::daemon_process::SidecarProgram::beside_executable(),
      .updates = [&updates]() -> const ui::updates::Updates* { return updates.get(); }};
  auto daemon_process = ui::commands::app_daemon_process(daemon);
  ui::tray::TrayMemory memory;
  ui::tray::TrayApp tray{state, shell, memory, runtime.executor(), {}, {}, {}};
  tray.ensure_daemon = [daemon]() { return ui::daemon_process::ensure_daemon(daemon); };
  tray.kill_daemon_sidecar = [daemon] { ui::daemon_process::kill_daemon_sidecar(daemon); };
  tray.render_glyph = [](ui::tray::TrayGlyphState s) {
    // No small-icon metric on Linux: the tray host scales the 64 pixels.
    return ui::tray::render_tray_glyph(s, ui::tray::kGlyphSide);
  };
  commands = std::make_unique<ui::commands::CommandContext>(ui::commands::CommandContext{
      .state = state,
      .shell = shell,
      .updates = *updates,
      .executor = runtime.executor(),
      .daemon_process = *daemon_process,
      .update_context = nullptr,
      .install_context = nullptr,
      .refresh_tray_status = [tray] { ui::tray::spawn_tray_refresh(tray); }});
  // The tray menu offers "Show window" as soon as the main window is gone,
  // not at the next refresh.
  shell.set_window_destroyed_hook([&tray](std::string_view label) {
    ui::on_main_window_event(tray, label, ui::WindowEvent::kDestroyed);
  });
  {
    std::lock_guard lock(second_mu);
    shell_for_second = &shell;
    tray_for_second = &tray;
  }

  // The update check and install, where this platform's HTTPS client can
  // be made; without it the update commands say updates are not part of
  // this build.
  ui::app::UiSettingsFile settings_file;
  ui::daemon_process::AppDaemonControl daemon_control(daemon);
  auto http = ui::updates::platform_http_client();
  std::shared_ptr<ui::updates::UpdateContext> update_context;
  AppProgramExit program_exit(args, tray);
  std::unique_ptr<ui::updates::InstallContext> install_context;
  if (http) {
    update_context = std::make_shared<ui::updates::UpdateContext>(
        ui::updates::UpdateContext{.updates = *updates,
                                   .pages = shell,
                                   .settings = settings_file,
                                   .daemon = daemon_control,
                                   .http = **http,
                                   .clock = velkaro::runtime::system_clock(),
                                   .base_address = std::string(ui::updates::update_base_url()),
                                   .plugin_settings = context->plugins,
                                   .targets = ui::updates::updater_targets(),
                                   .limits = {}});
    install_context = std::make_unique<ui::updates::InstallContext>(
        ui::updates::InstallContext{.update = *update_context,
                                    .program = program_exit,
                                    .staging_parent = {},
                                    .limits = ui::updates::installer_download_limits()});
    commands->update_context = update_context.get();
    commands->install_context = install_context.get();
  } else {
    print_error(http.error().context("Updates are off").text());
  }

  ui::StartUp start{tray, args, {}, {}, {}};
  start.start_updates = [&] {
    if (!update_context) return;
    (void)ui::updates::spawn_update_task(runtime.executor(), update_context,
                                         ui::updates::pending_update_installer(*install_context));
  };
  start.install_ctrl_c = [&tray]() {
    return ui::install_interrupt_handler([tray] {
      ui::ctrl_c_cleanup(tray);
      std::_Exit(0);
    });
  };
  start.start_event_pump = [&tray] {
    asio::co_spawn(tray.executor, ui::daemon_event_pump(tray.state.client_slot, pump_outlets(tray)),
                   asio::detached);
  };
  (void)shell.run_on_main_thread([&] {
    // The icon is made here; set-up then draws it and its menu.
    auto glyph = tray.render_glyph(1);
    velkaro::Result<void> icon =
        glyph ? shell.create_tray_icon(
                    *glyph, ui::tray::kTooltipStarting,
                    gtk::TrayHandlers{.on_menu =
                                          [&tray](std::string_view id) {
                                            ui::tray::on_tray_menu_event(tray, id);
                                          },
                                      .on_click =
                                          [&tray](gtk::TrayIconClick click) {
                                            ui::tray::on_tray_icon_event(tray, tray_click(click));
                                          }})
              : velkaro::Result<void>(velkaro::fail(glyph.error()));
    if (!icon) {
      print_error(icon.error().context("Failed to create the tray icon").text());
      shell.exit_program(1);
      return;
    }
    if (auto set = ui::setup_app(start); !set) {
      print_error(set.error().text());
      shell.exit_program(1);
    }
  });
  const int code = shell.run();
  std::fflush(stdout);
  std::fflush(stderr);
  // The tasks run for the life of the program; the process ends under them.
  std::_Exit(code);
}
