#include "ui/config/command_permissions.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace velkaro::ui::config {

namespace {

constexpr std::string_view kBuiltinPrefix = "plugin:";

constexpr PermissionGrant kMainOnly[] = {{kMainWindowLabel}};
constexpr PermissionGrant kMainAndCopyProgress[] = {{kMainWindowLabel}, {kCopyProgressWindowLabel}};

// The default permission sets of the shell's core namespaces, resolved into
// commands. The window namespace grants only queries and the maximise
// toggle, the webview namespace only queries and the developer tools'
// toggle; nothing of notifications, shell actions or the updater, which the
// program uses from its native side alone.
constexpr CommandPermission kAllowed[] = {
    {"plugin:app|bundle_type", kMainOnly},
    {"plugin:app|identifier", kMainOnly},
    {"plugin:app|name", kMainOnly},
    {"plugin:app|register_listener", kMainOnly},
    {"plugin:app|remove_listener", kMainOnly},
    {"plugin:app|shell_version", kMainOnly},
    {"plugin:app|supports_multiple_windows", kMainOnly},
    {"plugin:app|version", kMainOnly},
    {"plugin:event|emit", kMainAndCopyProgress},
    {"plugin:event|emit_to", kMainAndCopyProgress},
    {"plugin:event|listen", kMainAndCopyProgress},
    {"plugin:event|unlisten", kMainAndCopyProgress},
    {"plugin:image|from_bytes", kMainOnly},
    {"plugin:image|from_path", kMainOnly},
    {"plugin:image|new", kMainOnly},
    {"plugin:image|rgba", kMainOnly},
    {"plugin:image|size", kMainOnly},
    {"plugin:menu|append", kMainOnly},
    {"plugin:menu|create_default", kMainOnly},
    {"plugin:menu|get", kMainOnly},
    {"plugin:menu|insert", kMainOnly},
    {"plugin:menu|is_checked", kMainOnly},
    {"plugin:menu|is_enabled", kMainOnly},
    {"plugin:menu|items", kMainOnly},
    {"plugin:menu|new", kMainOnly},
    {"plugin:menu|popup", kMainOnly},
    {"plugin:menu|prepend", kMainOnly},
    {"plugin:menu|remove", kMainOnly},
    {"plugin:menu|remove_at", kMainOnly},
    {"plugin:menu|set_accelerator", kMainOnly},
    {"plugin:menu|set_as_app_menu", kMainOnly},
    {"plugin:menu|set_as_help_menu_for_nsapp", kMainOnly},
    {"plugin:menu|set_as_window_menu", kMainOnly},
    {"plugin:menu|set_as_windows_menu_for_nsapp", kMainOnly},
    {"plugin:menu|set_checked", kMainOnly},
    {"plugin:menu|set_enabled", kMainOnly},
    {"plugin:menu|set_icon", kMainOnly},
    {"plugin:menu|set_text", kMainOnly},
    {"plugin:menu|text", kMainOnly},
    {"plugin:path|basename", kMainOnly},
    {"plugin:path|dirname", kMainOnly},
    {"plugin:path|extname", kMainOnly},
    {"plugin:path|is_absolute", kMainOnly},
    {"plugin:path|join", kMainOnly},
    {"plugin:path|normalize", kMainOnly},
    {"plugin:path|resolve", kMainOnly},
    {"plugin:path|resolve_directory", kMainOnly},
    {"plugin:resources|close", kMainOnly},
    {"plugin:tray|get_by_id", kMainOnly},
    {"plugin:tray|new", kMainOnly},
    {"plugin:tray|remove_by_id", kMainOnly},
    {"plugin:tray|set_icon", kMainOnly},
    {"plugin:tray|set_icon_as_template", kMainOnly},
    {"plugin:tray|set_icon_with_as_template", kMainOnly},
    {"plugin:tray|set_menu", kMainOnly},
    {"plugin:tray|set_show_menu_on_left_click", kMainOnly},
    {"plugin:tray|set_temp_dir_path", kMainOnly},
    {"plugin:tray|set_title", kMainOnly},
    {"plugin:tray|set_tooltip", kMainOnly},
    {"plugin:tray|set_visible", kMainOnly},
    {"plugin:webview|get_all_webviews", kMainOnly},
    {"plugin:webview|internal_toggle_devtools", kMainOnly},
    {"plugin:webview|webview_position", kMainOnly},
    {"plugin:webview|webview_size", kMainOnly},
    {"plugin:window|activity_name", kMainOnly},
    {"plugin:window|available_monitors", kMainOnly},
    {"plugin:window|current_monitor", kMainOnly},
    {"plugin:window|cursor_position", kMainOnly},
    {"plugin:window|get_all_windows", kMainOnly},
    {"plugin:window|inner_position", kMainOnly},
    {"plugin:window|inner_size", kMainOnly},
    {"plugin:window|internal_toggle_maximize", kMainOnly},
    {"plugin:window|is_always_on_top", kMainOnly},
    {"plugin:window|is_closable", kMainOnly},
    {"plugin:window|is_decorated", kMainOnly},
    {"plugin:window|is_enabled", kMainOnly},
    {"plugin:window|is_focused", kMainOnly},
    {"plugin:window|is_fullscreen", kMainOnly},
    {"plugin:window|is_maximizable", kMainOnly},
    {"plugin:window|is_maximized", kMainOnly},
    {"plugin:window|is_minimizable", kMainOnly},
    {"plugin:window|is_minimized", kMainOnly},
    {"plugin:window|is_resizable", kMainOnly},
    {"plugin:window|is_visible", kMainOnly},
    {"plugin:window|monitor_from_point", kMainOnly},
    {"plugin:window|outer_position", kMainOnly},
    {"plugin:window|outer_size", kMainOnly},
    {"plugin:window|primary_monitor", kMainOnly},
    {"plugin:window|scale_factor", kMainOnly},
    {"plugin:window|scene_identifier", kMainOnly},
    {"plugin:window|theme", kMainOnly},
    {"plugin:window|title", kMainOnly},
};

constexpr bool sorted_and_unique(std::span<const CommandPermission> entries) {
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (!(entries[i - 1].command < entries[i].command)) return false;
  }
  return true;
}
static_assert(std::size(kAllowed) == 92);
static_assert(sorted_and_unique(kAllowed), "the lookup searches the table by halves");

const CommandPermission* find_command(std::span<const CommandPermission> entries,
                                      std::string_view command) {
  const auto it = std::lower_bound(
      entries.begin(), entries.end(), command,
      [](const CommandPermission& entry, std::string_view key) { return entry.command < key; });
  if (it == entries.end() || it->command != command) return nullptr;
  return &*it;
}

bool grant_applies(const PermissionGrant& grant, std::string_view window_label) {
  return grant.window_label == window_label;
}

// Steps 2 and 4 of the check: the grants of the command's entry, for the
// program's own page only, matched on the whole window label. No grant
// names a webview, so the webview's label never adds one.
bool granted(const PermissionTable& table, std::string_view command, std::string_view window_label,
             bool own_page) {
  if (!own_page) return false;
  if (find_command(table.denied, command) != nullptr) return false;
  const auto* entry = find_command(table.allowed, command);
  if (entry == nullptr) return false;
  return std::any_of(entry->grants.begin(), entry->grants.end(),
                     [&](const PermissionGrant& g) { return grant_applies(g, window_label); });
}

}  // namespace

const PermissionTable& permission_table() {
  static constexpr PermissionTable table{kAllowed, {}, false};
  return table;
}

std::vector<std::string_view> granted_commands(const PermissionTable& table,
                                               std::string_view window_label) {
  std::vector<std::string_view> commands;
  for (const auto& entry : table.allowed) {
    if (granted(table, entry.command, window_label, true)) commands.push_back(entry.command);
  }
  return commands;
}

CommandVerdict check_command(const PermissionTable& table, std::string_view command,
                             std::string_view window_label, std::string_view /*webview_label*/,
                             bool own_page) {
  if (command.starts_with(kBuiltinPrefix)) {
    if (!granted(table, command, window_label, own_page)) {
      return RefusedCall{command_not_allowed_text(command)};
    }
    // Every key of the table has exactly one bar, so a granted text splits
    // into its namespace and its command.
    const auto rest = command.substr(kBuiltinPrefix.size());
    const auto bar = rest.find('|');
    const auto name = rest.substr(bar + 1);
    return BuiltinCall{rest.substr(0, bar), name.substr(0, name.find('|'))};
  }
  if (own_page && !table.own_commands_listed) return OwnCall{command};
  if (!granted(table, command, window_label, own_page)) {
    return RefusedCall{command_not_allowed_text(command)};
  }
  return OwnCall{command};
}

std::string command_not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string command_not_available_text(std::string_view command) {
  return "Command " + std::string(command) + " is not available in this build";
}

}  // namespace velkaro::ui::config
