#pragma once

// What the tray shows for a daemon status, as plain values: the glyph state,
// the tooltip text and the menu's items. No shell and no daemon here.

#include <cstdint>
#include <optional>
#include <string>

#include "ipc/records/daemon_status.hpp"
#include "ui/app/app_state.hpp"
#include "ui/shell/tray_content.hpp"

namespace velkaro::ui::tray {

// 1 grey (off), 2 in colour (sharing), 3 with the badge (input elsewhere).
using TrayGlyphState = std::uint8_t;

inline constexpr std::string_view kTooltipStarting = "Velkaro · starting…";
inline constexpr std::string_view kTooltipNotRunning = "Velkaro · background service not running";
inline constexpr std::string_view kTooltipOff = "Velkaro · off";

// What one refresh found.
struct TrayView {
  std::string text{kTooltipOff};
  bool daemon_running = false;
  app::TrayRole role = app::TrayRole::kNone;
  TrayGlyphState glyph = 1;
};

// The view of a status that the daemon gave.
TrayView tray_view_of(const ipc::records::DaemonStatus& status);

TrayGlyphState tray_glyph_state(const ipc::records::DaemonStatus& status);

std::string tray_tooltip_text(const ipc::records::DaemonStatus& status, TrayGlyphState glyph);

// "Velkaro · incoming copy, {percent}%".
std::string copy_tooltip_text(std::uint64_t percent);

// The whole percent of an incoming copy, none once it is no longer active
// (`received` not below `total`, which covers a total of 0).
std::optional<std::uint64_t> copy_percent(std::uint64_t received, std::uint64_t total);

// The key under which a menu is remembered, so that the same menu is not
// set twice: (role code OR running) × 2 + visible.
std::uint8_t tray_menu_key(bool visible, bool daemon_running, app::TrayRole role);

// The items of the menu, top to bottom.
shell::TrayMenu tray_menu_items(bool visible, bool daemon_running, app::TrayRole role);

// The menu on one line, as logs and the harness print it: `id=text` joined
// by "|", "-" a separator, " (disabled)" after a disabled item's text.
std::string tray_menu_text(const shell::TrayMenu& menu);

}  // namespace velkaro::ui::tray
