#pragma once

// The tray icon on Windows: one notification-area icon of the shell's
// hidden window, in the default callback form (the mouse message itself
// arrives as the callback's argument). The icon counts as made once its
// window and picture exist: when the notification area refuses it or is
// not there yet (Explorer late at log-in, or restarted), it is added again,
// as it is then, on each "TaskbarCreated" broadcast.
//
// Made and used on the window's thread, where the handlers run too.

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"
#include "ui/shell/tray_content.hpp"

namespace velkaro::ui::shell::windows {

// The clicks that mean something: the left button released on the icon and
// the right button pressed on it (the menu opens when it is released).
enum class TrayIconClick { kLeftRelease, kRightPress };

struct TrayHandlers {
  // A chosen menu item, by its id.
  std::function<void(std::string_view id)> on_menu;
  std::function<void(TrayIconClick click)> on_click;
};

class NotifyIcon {
 public:
  // The window message that carries the icon's mouse messages.
  static constexpr UINT kCallbackMessage = WM_APP + 2;

  // Makes the icon's picture and asks the notification area for the icon.
  // Fails only when the picture cannot be made; a refusal of the area is
  // not a failure (see above).
  static Result<std::unique_ptr<NotifyIcon>> create(HWND window, const TrayPicture& picture,
                                                    std::string_view tooltip,
                                                    TrayHandlers handlers);
  ~NotifyIcon();
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;

  // Whether the notification area holds the icon now.
  bool shown() const { return shown_; }

  // Each keeps the new value for a later add; a refusal of the area while
  // the icon is shown makes the next "TaskbarCreated" add it again.
  Result<void> set_picture(const TrayPicture& picture);
  Result<void> set_tooltip(std::string_view text);
  // Fails when a menu item cannot be made.
  Result<void> set_menu(const TrayMenu& menu);
  // A balloon of plain text; fails while the notification area does not hold
  // the icon.
  Result<void> show_balloon(std::string_view title, std::string_view body);

  // The notification area was (re)made: adds the icon again.
  void on_taskbar_created();
  // The icon's callback message, its mouse message being `mouse`.
  void on_callback(UINT mouse);

 private:
  NotifyIcon(HWND window, HICON icon, std::u16string tooltip, TrayHandlers handlers);
  NOTIFYICONDATAW base_data(UINT flags) const;
  bool add();
  // Changes what `flags` name; false when the area refused.
  bool modify(NOTIFYICONDATAW& data);
  void pop_menu();

  HWND window_;
  HICON icon_;
  std::u16string tooltip_;
  TrayHandlers handlers_;
  HMENU menu_ = nullptr;
  std::vector<std::string> menu_ids_;
  bool shown_ = false;
};

}  // namespace velkaro::ui::shell::windows
