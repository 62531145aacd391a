// velkaro-ui: the desktop program on Linux. One GTK window showing the
// program's page, a tray icon that follows the daemon, and the daemon
// `velkarod` beside this program started when none runs.
//
//   velkaro-ui [--background]
//
// --background starts in the tray without showing the window. A second
// launch of the same user shows the first one's window and exits 0.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/logging.hpp"
#include "runtime/user_dirs.hpp"
#include "ui/app/ui_settings_file.hpp"
#include "ui/commands/command_call.hpp"
#include "ui/commands/command_context.hpp"
#include "ui/commands/daemon_process.hpp"
#include "ui/commands/dispatch_command.hpp"
#include "ui/config/app_context.hpp"
#include "ui/config/command_permissions.hpp"
#include "ui/config/page_files.hpp"
#include "ui/interrupt.hpp"
#include "ui/output_redirect.hpp"
#include "ui/program.hpp"
#include "ui/second_launch.hpp"
#include "ui/shell/gtk/gtk_shell.hpp"
#include "ui/start_up.hpp"
#include "ui/tray/tray_glyph.hpp"
#include "ui/tray/tray_icon.hpp"

namespace {

namespace ui = velkaro::ui;
namespace gtk = velkaro::ui::shell::gtk;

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

// The commands' context, made once the program's parts are; the shell's
// commands reach it.
struct ProgramCommands {
  std::unique_ptr<ui::commands::DaemonProcess> daemon_process;
  std::unique_ptr<ui::commands::CommandContext> context;
};

// Gives the shell's commands their context, and the shell's window hook
// the tray.
void wire_program(gtk::GtkShell& shell, ProgramCommands& commands, ui::ProgramParts& parts) {
  commands.daemon_process = ui::commands::app_daemon_process(parts.daemon);
  commands.context = std::make_unique<ui::commands::CommandContext>(ui::commands::CommandContext{
      .state = parts.state,
      .shell = shell,
      .updates = parts.updates,
      .executor = parts.tray.executor,
      .daemon_process = *commands.daemon_process,
      .update_context = parts.update_context,
      .install_context = parts.install_context,
      .refresh_tray_status = [tray = parts.tray] { ui::tray::spawn_tray_refresh(tray); }});
  // The tray menu offers "Show window" as soon as the main window is gone,
  // not at the next refresh.
  shell.set_window_destroyed_hook([&tray = parts.tray](std::string_view label) {
    ui::on_main_window_event(tray, label, ui::WindowEvent::kDestroyed);
  });
}

// The GTK shell over the program's constant record.
velkaro::Result<ui::ProgramShell> program_shell(const ui::config::AppContext& context,
                                                ProgramCommands& commands) {
  const ui::config::PageFileTable* page_table = context.page_files;
  auto made = gtk::GtkShell::create(gtk::GtkShellOptions{
      .windows = context.windows,
      .page_files = [page_table](std::string_view path)
          -> velkaro::Result<std::optional<ui::config::PageFile>> {
        if (!page_table) return std::optional<ui::config::PageFile>{};
        return ui::config::page_file(*page_table, path);
      },
      .permissions = context.permissions ? context.permissions : &ui::config::permission_table(),
      .dispatch =
          [&commands](std::string_view name, velkaro::ipc::json::Value args,
                      gtk::CommandAnswerSink answer) {
            // No command runs before set-up has made the context.
            if (!commands.context) return false;
            return command_dispatch(*commands.context)(name, std::move(args), std::move(answer));
          },
      .version = context.package.version_text,
      .on_refused_navigation = {}});
  if (!made) return velkaro::fail(made.error());
  gtk::GtkShell* shell = made->get();
  return ui::ProgramShell{
      .shell = std::move(*made),
      // No small-icon metric on Linux: the tray host scales the 64 pixels.
      .glyph_side = ui::tray::kGlyphSide,
      .create_tray_icon =
          [shell](const ui::shell::TrayPicture& picture, std::string_view tooltip,
                  ui::TrayIconEvents events) {
            return shell->create_tray_icon(
                picture, tooltip,
                gtk::TrayHandlers{
                    .on_menu = std::move(events.on_menu),
                    .on_click = [on_click = std::move(events.on_click)](gtk::TrayIconClick click) {
                      on_click(tray_click(click));
                    }});
          },
      .wire = [shell,
               &commands](ui::ProgramParts& parts) { wire_program(*shell, commands, parts); },
      .run = [shell] { return shell->run(); }};
}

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

  // A second launch is handed to the first, which shows its window.
  ui::SecondLaunchRelay second_launches;
  std::unique_ptr<ui::InstanceGuard> guard;
  if (folder) {
    auto taken = ui::take_program_instance(*folder, args, second_launches);
    if (taken.exit_code) return *taken.exit_code;
    guard = std::move(taken.guard);
    if (!guard) ui::print_error(taken.failure);
  }

  ProgramCommands commands;
  return ui::run_program(
      ui::ProgramStart{.args = args,
                       .settings = settings,
                       .second_launches = second_launches,
                       .make_shell = [&commands](const ui::config::AppContext& context) {
                         return program_shell(context, commands);
                       }});
}
