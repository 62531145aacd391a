#pragma once

// The tray icon on Linux: a StatusNotifierItem that the program serves
// itself on the session bus, with its menu served through dbusmenu. Tray
// hosts find it through the StatusNotifierWatcher, with which it registers
// whenever that name has an owner; without a watcher the item stays on the
// bus and a host that comes later finds it then.
//
// Made and used on the main thread; the handlers run there, from the main
// loop.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "ui/shell/tray_content.hpp"

namespace velkaro::ui::shell::gtk {

// The clicks a tray host passes on: the left button released on the icon
// (the item's activation) and the right button pressed on it (its context
// menu). Other buttons and the wheel do nothing.
enum class TrayIconClick { kLeftRelease, kRightPress };

struct TrayHandlers {
  // A chosen menu item, by its id.
  std::function<void(std::string_view id)> on_menu;
  std::function<void(TrayIconClick click)> on_click;
};

class TrayItem {
 public:
  // Puts the item on the session bus; fails when there is no session bus or
  // the item's name cannot be owned.
  static Result<std::unique_ptr<TrayItem>> create(const TrayPicture& picture,
                                                  std::string_view tooltip, TrayHandlers handlers);
  ~TrayItem();
  TrayItem(const TrayItem&) = delete;
  TrayItem& operator=(const TrayItem&) = delete;

  // The item's name on the bus, "org.kde.StatusNotifierItem-<pid>-1".
  const std::string& bus_name() const;

  // Each change is signalled to the hosts.
  Result<void> set_picture(const TrayPicture& picture);
  Result<void> set_tooltip(std::string_view text);
  Result<void> set_menu(const TrayMenu& menu);

  struct Impl;

 private:
  explicit TrayItem(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velkaro::ui::shell::gtk
