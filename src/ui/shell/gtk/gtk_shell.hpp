#pragma once

// The desktop shell on Linux: GTK 3 windows, each holding one WebKitGTK web
// view that shows the program's own page from velkaro://app/ and speaks the
// page's bridge. The GTK and WebKit types stay inside this folder's sources.
//
// The shell is made and used on the main thread, which then runs `run`.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ipc/json/value.hpp"
#include "runtime/result.hpp"
#include "ui/config/app_context.hpp"
#include "ui/config/command_permissions.hpp"
#include "ui/config/page_files.hpp"
#include "ui/shell/desktop_shell.hpp"
#include "ui/shell/gtk/tray_item.hpp"

namespace velkaro::ui::shell::gtk {

// The page file served for a path from the page's root ("/index.html"):
// none when there is no file of exactly that path.
using PageFileLookup =
    std::function<Result<std::optional<config::PageFile>>(std::string_view path)>;

// The one answer of a program command: the result as JSON text, or the
// failure as a JSON string holding a text for the user.
struct CommandAnswer {
  bool ok = false;
  std::string json;
};
// Takes the answer; may be called from any thread, once.
using CommandAnswerSink = std::move_only_function<void(CommandAnswer)>;
// Hands a program command (no "plugin:" prefix) to the program. Returns false
// when the program has no command of that name; `answer` is then unused and
// the shell answers "Command {} not found".
using CommandDispatch =
    std::function<bool(std::string_view name, ipc::json::Value args, CommandAnswerSink answer)>;

struct GtkShellOptions {
  // The windows the shell may create; the first is the main window's.
  std::span<const config::WindowEntry> windows;
  PageFileLookup page_files;
  const config::PermissionTable* permissions = nullptr;
  CommandDispatch dispatch;
  // What "plugin:app|version" answers.
  std::string version;
  // Told every navigation and new window that the web view refused, besides
  // the log line; may be empty.
  std::function<void(std::string_view address)> on_refused_navigation;
};

class GtkShell final : public DesktopShell {
 public:
  // Initialises GTK on first use; fails when there is no display.
  static Result<std::unique_ptr<GtkShell>> create(GtkShellOptions options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Runs the GTK main loop until `exit_program`; returns its code.
  int run();

  // Told on the main thread, with its label, each time a window has been
  // destroyed: closed by the user or the tray, or taken away from outside.
  // The window's record is gone by then. Replaces any earlier hook.
  void set_window_destroyed_hook(std::function<void(std::string_view label)> hook);

  Result<void> emit_to_pages(std::string_view event, std::string_view payload_json) override;
  Result<void> emit_to_main(std::string_view event, std::string_view payload_json) override;
  Result<void> open_address(std::string_view address) override;

  bool window_exists(std::string_view label) override;
  bool window_visible(std::string_view label) override;
  Result<void> show_window(std::string_view label) override;
  // Closes the window as its close button does, which destroys it: the
  // tray's "Hide window" leaves no hidden window behind.
  Result<void> hide_window(std::string_view label) override;
  Result<void> focus_window(std::string_view label) override;
  Result<void> open_devtools(std::string_view label) override;
  std::optional<std::string> first_window_label() override;
  Result<void> create_window_from_entry(std::string_view label) override;

  Result<void> notify(std::string_view title, std::string_view body) override;
  Result<void> open_path(const std::filesystem::path& path) override;
  Result<std::filesystem::path> resource_dir() override;

  void exit_program(int code) override;
  Result<void> run_on_main_thread(std::move_only_function<void()> task) override;

  // Puts the tray icon "main" on the session bus with its picture, tooltip
  // and handlers; fails without a session bus. Until then, and after a
  // failure, the tray calls below fail.
  Result<void> create_tray_icon(const TrayPicture& picture, std::string_view tooltip,
                                TrayHandlers handlers);
  // The tray icon's name on the session bus, empty without an icon.
  std::string tray_bus_name() const;

  Result<void> set_tray_picture(const TrayPicture& picture) override;
  Result<void> set_tray_tooltip(std::string_view text) override;
  Result<void> set_tray_menu(const TrayMenu& menu) override;

  struct State;

 private:
  explicit GtkShell(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace velkaro::ui::shell::gtk
