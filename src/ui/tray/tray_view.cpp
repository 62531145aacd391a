#include "ui/tray/tray_view.hpp"

#include <fmt/format.h>

namespace velkaro::ui::tray {

TrayGlyphState tray_glyph_state(const ipc::records::DaemonStatus& status) {
  if (status.is_idle || (!status.is_server && !status.connected_server)) return 1;
  return status.input_transferred ? 3 : 2;
}

std::string tray_tooltip_text(const ipc::records::DaemonStatus& status, TrayGlyphState glyph) {
  if (status.is_idle) return std::string(kTooltipOff);
  if (status.is_server) {
    return glyph == 3 ? "Velkaro · pointer on another machine" : "Velkaro · server";
  }
  if (glyph == 3) return "Velkaro · pointer here";
  if (status.connected_server) {
    const auto& name = status.connected_server->name;
    return status.awaiting_approval ? fmt::format("Velkaro · waiting for {} to accept", name)
                                    : fmt::format("Velkaro · client of {}", name);
  }
  return "Velkaro · client, reconnecting";
}

TrayView tray_view_of(const ipc::records::DaemonStatus& status) {
  TrayView view;
  view.daemon_running = !status.is_idle;
  if (status.is_idle) {
    if (status.resumable_role) {
      view.role = *status.resumable_role == ipc::records::ResumableRole::kServer
                      ? app::TrayRole::kServer
                      : app::TrayRole::kClient;
    }
  } else {
    view.role = status.is_server ? app::TrayRole::kServer : app::TrayRole::kClient;
  }
  view.glyph = tray_glyph_state(status);
  view.text = tray_tooltip_text(status, view.glyph);
  return view;
}

std::string copy_tooltip_text(std::uint64_t percent) {
  return fmt::format("Velkaro · incoming copy, {}%", percent);
}

std::optional<std::uint64_t> copy_percent(std::uint64_t received, std::uint64_t total) {
  if (received >= total) return std::nullopt;
  // received × 100 does not fit in 64 bits for copies above 184 PB; the
  // quotient always does, since received < total.
  __extension__ using Wide = unsigned __int128;
  return static_cast<std::uint64_t>(static_cast<Wide>(received) * 100 / total);
}

namespace {
std::uint8_t role_code(app::TrayRole role) {
  switch (role) {
    case app::TrayRole::kServer:
      return 2;
    case app::TrayRole::kClient:
      return 4;
    case app::TrayRole::kNone:
      break;
  }
  return 0;
}
}  // namespace

std::uint8_t tray_menu_key(bool visible, bool daemon_running, app::TrayRole role) {
  const auto code = static_cast<std::uint8_t>(role_code(role) | (daemon_running ? 1 : 0));
  return static_cast<std::uint8_t>(code * 2 + (visible ? 1 : 0));
}

shell::TrayMenu tray_menu_items(bool visible, bool daemon_running, app::TrayRole role) {
  const shell::TrayMenuItem separator{"", "", true, true};
  shell::TrayMenu menu;
  menu.push_back(visible ? shell::TrayMenuItem{"hide", "Hide window"}
                         : shell::TrayMenuItem{"show", "Show window"});
  menu.push_back(separator);
  switch (role) {
    case app::TrayRole::kNone:
      menu.push_back({"choose", "Choose role…"});
      break;
    case app::TrayRole::kServer:
      menu.push_back({"start", "Start server", !daemon_running});
      menu.push_back({"stop", "Stop server", daemon_running});
      menu.push_back({"restart", "Restart server", daemon_running});
      break;
    case app::TrayRole::kClient:
      menu.push_back({"start", "Connect", !daemon_running});
      menu.push_back({"stop", "Disconnect", daemon_running});
      menu.push_back({"restart", "Reconnect", daemon_running});
      break;
  }
  menu.push_back(separator);
  menu.push_back({"exit", "Quit Velkaro"});
  return menu;
}

std::string tray_menu_text(const shell::TrayMenu& menu) {
  std::string out;
  for (const auto& item : menu) {
    if (!out.empty()) out += '|';
    if (item.separator) {
      out += '-';
      continue;
    }
    out += item.id + "=" + item.text;
    if (!item.enabled) out += " (disabled)";
  }
  return out;
}

}  // namespace velkaro::ui::tray
