// velkaro-ui.exe: the desktop program on Windows. A tray icon that follows
// the daemon, and the daemon `velkarod.exe` beside this program started when
// none runs. This build has no web view, so it shows no window: asking for
// the window logs "Failed to open the window: the web view is not part of
// this build".
//
//   velkaro-ui.exe [--background]
//
// A second launch of the same user hands over to the first and exits 0.

#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/logging.hpp"
#include "runtime/user_dirs.hpp"
#include "runtime/utf16.hpp"
#include "ui/app/app_log.hpp"
#include "ui/app/ui_settings_file.hpp"
#include "ui/config/app_context.hpp"
#include "ui/output_redirect.hpp"
#include "ui/program.hpp"
#include "ui/second_launch.hpp"
#include "ui/shell/windows/win_shell.hpp"
#include "ui/tray/tray_icon.hpp"

namespace {

namespace ui = velkaro::ui;
namespace win = velkaro::ui::shell::windows;

// The arguments as the system holds them, in UTF-8, the program path first.
std::vector<std::string> program_arguments() {
  std::vector<std::string> args;
  int count = 0;
  if (LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) args.push_back(velkaro::runtime::from_wide(wide[i]));
    ::LocalFree(wide);
  }
  if (args.empty()) args.emplace_back("velkaro-ui.exe");
  return args;
}

// What the tray icon's clicks are to the tray's logic.
ui::tray::TrayClick tray_click(win::TrayIconClick click) {
  if (click == win::TrayIconClick::kRightPress) {
    return {ui::tray::TrayButton::kRight, ui::tray::TrayButtonAction::kPress};
  }
  return {ui::tray::TrayButton::kLeft, ui::tray::TrayButtonAction::kRelease};
}

// The Windows shell over the program's constant record.
velkaro::Result<ui::ProgramShell> program_shell(const ui::config::AppContext& context) {
  win::WinShellOptions options;
  for (const auto& entry : context.windows) options.window_labels.emplace_back(entry.label);
  auto made = win::WinShell::create(std::move(options));
  if (!made) return velkaro::fail(made.error());
  win::WinShell* shell = made->get();
  return ui::ProgramShell{
      .shell = std::move(*made),
      .glyph_side = win::small_icon_side(),
      .create_tray_icon = [shell](const ui::shell::TrayPicture& picture, std::string_view tooltip,
                                  ui::TrayIconEvents events) -> velkaro::Result<void> {
        auto icon = shell->create_tray_icon(
            picture, tooltip,
            win::TrayHandlers{
                .on_menu = std::move(events.on_menu),
                .on_click = [on_click = std::move(events.on_click)](win::TrayIconClick click) {
                  on_click(tray_click(click));
                }});
        if (icon && !shell->tray_icon_shown()) {
          ui::app::app_log()->warn(
              "The notification area is not there yet; the tray icon is added once it is");
        }
        return icon;
      },
      .wire = {},
      .run = [shell] { return shell->run(); }};
}

}  // namespace

int main() {
  const std::vector<std::string> args = program_arguments();

  // A second launch is handed to the first, which shows its window (and,
  // without a web view, says why it cannot). This comes before the output
  // is sent to "app.log": a second launch must not empty the log that the
  // running program writes.
  ui::SecondLaunchRelay second_launches;
  auto taken = ui::take_program_instance(std::filesystem::path(), args, second_launches);
  if (taken.exit_code) return *taken.exit_code;
  const std::unique_ptr<ui::InstanceGuard> guard = std::move(taken.guard);

  auto folder = velkaro::runtime::config_dir();
  if (folder) ui::redirect_output_without_console(*folder);
  // Without the guard the program still runs, as one of possibly two; it
  // says so once its output has found its place.
  if (!guard) ui::print_error(taken.failure);
  // Info and up, whatever the environment says.
  (void)velkaro::runtime::init_logging("info");
  velkaro::runtime::set_log_filter(*velkaro::runtime::LogFilter::parse("info"));
  const auto settings = ui::app::load_ui_settings();

  return ui::run_program(ui::ProgramStart{.args = args,
                                          .settings = settings,
                                          .second_launches = second_launches,
                                          .make_shell = program_shell});
}
