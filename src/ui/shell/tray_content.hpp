#pragma once

// What the shell puts on the tray icon: its picture and its menu. The tray's
// model decides both; the shell only shows them.

#include <cstdint>
#include <string>
#include <vector>

namespace velkaro::ui::shell {

// A square picture, rows top to bottom, 8-bit red, green, blue and alpha per
// pixel (straight alpha).
struct TrayPicture {
  std::uint32_t side = 0;
  std::vector<std::uint8_t> rgba;  // side * side * 4 bytes
  friend bool operator==(const TrayPicture&, const TrayPicture&) = default;
};

// One line of the tray menu: an item the menu handler receives by `id`, or a
// separator (empty id and text).
struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  bool separator = false;
  friend bool operator==(const TrayMenuItem&, const TrayMenuItem&) = default;
};

using TrayMenu = std::vector<TrayMenuItem>;

}  // namespace velkaro::ui::shell
