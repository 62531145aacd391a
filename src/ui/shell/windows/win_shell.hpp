#pragma once

// The desktop shell on Windows: a hidden top-level window whose message
// loop is the program's main thread, the tray icon on that window, balloons
// for notifications, and the system's "open" action for files and
// addresses. This build has no web view: no window of the program ever
// exists, page events are dropped unsent, and creating the main window
// fails with "the web view is not part of this build".
//
// The shell is made on the main thread, which then runs `run`.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"
#include "ui/shell/desktop_shell.hpp"
#include "ui/shell/windows/notify_icon.hpp"

namespace velkaro::ui::shell::windows {

inline constexpr std::string_view kNoWebViewText = "the web view is not part of this build";

struct WinShellOptions {
  // The labels of the configuration's window entries; the first is the
  // main window's.
  std::vector<std::string> window_labels;
};

class WinShell final : public DesktopShell {
 public:
  // Registers the window class and makes the hidden window; fails with the
  // system's reason.
  static Result<std::unique_ptr<WinShell>> create(WinShellOptions options);
  ~WinShell() override;
  WinShell(const WinShell&) = delete;
  WinShell& operator=(const WinShell&) = delete;

  // Runs the message loop until `exit_program`; returns its code.
  int run();

  Result<void> emit_to_pages(std::string_view event, std::string_view payload_json) override;
  Result<void> emit_to_main(std::string_view event, std::string_view payload_json) override;
  Result<void> open_address(std::string_view address) override;

  bool window_exists(std::string_view label) override;
  bool window_visible(std::string_view label) override;
  Result<void> show_window(std::string_view label) override;
  Result<void> hide_window(std::string_view label) override;
  Result<void> focus_window(std::string_view label) override;
  Result<void> open_devtools(std::string_view label) override;
  std::optional<std::string> first_window_label() override;
  Result<void> create_window_from_entry(std::string_view label) override;

  // A balloon from the tray icon; from another thread it is shown once the
  // main thread gets to it, and a failure there is logged.
  Result<void> notify(std::string_view title, std::string_view body) override;
  Result<void> open_path(const std::filesystem::path& path) override;
  // The folder of the program file, where the notices files lie.
  Result<std::filesystem::path> resource_dir() override;

  void exit_program(int code) override;
  Result<void> run_on_main_thread(std::move_only_function<void()> task) override;

  // Makes the tray icon "main" with its picture, tooltip and handlers; fails
  // only when the picture cannot be made (a notification area that refuses
  // the icon gets it on its next start).
  Result<void> create_tray_icon(const TrayPicture& picture, std::string_view tooltip,
                                TrayHandlers handlers);
  // Whether the notification area holds the icon now.
  bool tray_icon_shown() const;

  Result<void> set_tray_picture(const TrayPicture& picture) override;
  Result<void> set_tray_tooltip(std::string_view text) override;
  Result<void> set_tray_menu(const TrayMenu& menu) override;

  struct State;

 private:
  explicit WinShell(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The side of the tray's picture: the system's small-icon width, at least
// 16 pixels.
std::uint32_t small_icon_side();

}  // namespace velkaro::ui::shell::windows
