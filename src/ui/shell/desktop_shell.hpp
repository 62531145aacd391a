#pragma once

// Everything of the desktop program that reaches a window, the tray or the
// system goes through this interface: the Linux shell (GTK and WebKitGTK),
// the Windows shell, and the recording fake of the tests implement it. Above
// it the program is portable and runs without a display.
//
// Window, tray and opening calls are made on the main thread (the shell's
// event loop); `emit_to_pages`, `emit_to_main`, `notify` and
// `run_on_main_thread` may be called from any thread.

#include <filesystem>
#include <functional>  // std::move_only_function
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "ui/shell/address_opener.hpp"
#include "ui/shell/page_event_sink.hpp"
#include "ui/shell/tray_content.hpp"

namespace velkaro::ui::shell {

// The label of the program's main window.
inline constexpr std::string_view kMainWindowLabel = "main";

class DesktopShell : public PageEventSink, public AddressOpener {
 public:
  // Sends a named event with a JSON payload to the window "main" only; a
  // missing window is not a failure, the event is then dropped.
  virtual Result<void> emit_to_main(std::string_view event, std::string_view payload_json) = 0;

  // Windows, by label. Closing a window destroys it.
  virtual bool window_exists(std::string_view label) = 0;
  virtual bool window_visible(std::string_view label) = 0;
  virtual Result<void> show_window(std::string_view label) = 0;
  virtual Result<void> hide_window(std::string_view label) = 0;
  virtual Result<void> focus_window(std::string_view label) = 0;
  virtual Result<void> open_devtools(std::string_view label) = 0;
  // The label of the first entry of the configuration's window list (the
  // main window's), none when the list is empty.
  virtual std::optional<std::string> first_window_label() = 0;
  // Creates a window, hidden, from the configuration's entry with this label.
  virtual Result<void> create_window_from_entry(std::string_view label) = 0;

  // Shows a desktop notification. Title and body are plain text, often from
  // another machine: a notification server that reads markup gets them
  // escaped.
  virtual Result<void> notify(std::string_view title, std::string_view body) = 0;
  // Opens a file with the system's default application for it. The path is
  // handed over as one argument, never as part of a command line.
  virtual Result<void> open_path(const std::filesystem::path& path) = 0;
  // The folder in which the program's resource files are installed.
  virtual Result<std::filesystem::path> resource_dir() = 0;

  // Ends the event loop; the process then exits with `code`.
  virtual void exit_program(int code) = 0;
  // Runs `task` on the main thread, after the calls already queued there.
  // Fails when the event loop has ended.
  virtual Result<void> run_on_main_thread(std::move_only_function<void()> task) = 0;

  // The tray icon "main". Each fails when the icon is missing.
  virtual Result<void> set_tray_picture(const TrayPicture& picture) = 0;
  virtual Result<void> set_tray_tooltip(std::string_view text) = 0;
  virtual Result<void> set_tray_menu(const TrayMenu& menu) = 0;
};

}  // namespace velkaro::ui::shell
