#pragma once

// Which of the web view shell's built-in commands the page may call, from
// which window, and the check the shell makes for every call from the page.
//
// Built-in commands are named "plugin:" + namespace + "|" + command. The
// program's own commands carry no prefix and are never looked up for the
// program's own page: they go to the command dispatcher whatever the window.

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velkaro::ui::config {

// The labels of the two windows that the table knows.
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kCopyProgressWindowLabel = "copy-progress";

// One grant: a command may be called from the program's own page (never from
// a remote address) in the window with exactly this label.
struct PermissionGrant {
  std::string_view window_label;
};

struct CommandPermission {
  std::string_view command;  // the complete text, "plugin:event|listen"
  std::span<const PermissionGrant> grants;
};

struct PermissionTable {
  std::span<const CommandPermission> allowed;  // sorted by command text
  std::span<const CommandPermission> denied;   // sorted by command text
  // Whether the program's own commands are looked up too. Off: the program
  // declares no permissions for them.
  bool own_commands_listed = false;
};

// The program's constant table: 92 built-in commands for "main", the four
// event commands also for "copy-progress", nothing else.
const PermissionTable& permission_table();

// The built-in commands that the table grants to a window, in table order.
std::vector<std::string_view> granted_commands(const PermissionTable& table,
                                               std::string_view window_label);

// A built-in command that the shell's handler of `name_space` carries out.
struct BuiltinCall {
  std::string_view name_space;  // "event"
  std::string_view command;     // "listen"
};
// An own command, for the dispatcher.
struct OwnCall {
  std::string_view name;
};
// A refused call: `text` is what the page receives as the failure.
struct RefusedCall {
  std::string text;
};
using CommandVerdict = std::variant<BuiltinCall, OwnCall, RefusedCall>;

// The check for one call from the page: the command text as the page sent
// it, the calling window's and webview's labels, and whether the call comes
// from the program's own page. The views of the verdict point into `command`.
CommandVerdict check_command(const PermissionTable& table, std::string_view command,
                             std::string_view window_label, std::string_view webview_label,
                             bool own_page);

// The failure texts of calls that do not run.
std::string command_not_allowed_text(std::string_view command);
std::string command_not_found_text(std::string_view name);
std::string command_not_available_text(std::string_view command);

}  // namespace velkaro::ui::config
