#pragma once
// What daemon.json holds, in memory: the role to take up again, every trust
// decision, the sharing switches and the shortcuts.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "daemon/shortcut_rules.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::settings {

struct RoleIdle {
  friend bool operator==(const RoleIdle&, const RoleIdle&) = default;
};
struct RoleServer {
  std::uint16_t port = 0;
  friend bool operator==(const RoleServer&, const RoleServer&) = default;
};
struct RoleClient {
  std::string address;
  friend bool operator==(const RoleClient&, const RoleClient&) = default;
};
using Role = std::variant<RoleIdle, RoleServer, RoleClient>;

inline bool is_idle_role(const Role& role) { return std::holds_alternative<RoleIdle>(role); }

struct PointerApp {
  std::string id;
  std::string name;
  friend bool operator==(const PointerApp&, const PointerApp&) = default;
};

struct Shortcuts {
  Shortcut back;
  Shortcut keep;
  friend bool operator==(const Shortcuts&, const Shortcuts&) = default;
};

// Ctrl+Alt+Esc brings input back, Ctrl+Alt+Shift+Esc keeps it.
inline constexpr Shortcuts kDefaultShortcuts{core::kDefaultBackShortcut,
                                             core::kDefaultKeepShortcut};

// std::map over std::string orders its keys by their bytes.
using TextMap = std::map<std::string, std::string>;

struct DaemonSettings {
  std::optional<std::uint64_t> machine_id;
  Role role;
  Role last_role;
  bool auto_accept = false;
  TextMap trusted_clients;
  TextMap known_servers;
  bool share_clipboard = true;
  bool share_files = true;
  bool image_files = true;
  std::uint64_t copy_limit_mb = 4096;
  bool keep_network_awake = false;
  std::vector<PointerApp> keep_pointer_apps;
  Shortcuts shortcuts = kDefaultShortcuts;
  friend bool operator==(const DaemonSettings&, const DaemonSettings&) = default;
};

// "role" when it is not idle, else "lastRole" when that is not idle, else none.
std::optional<Role> resumable_role(const DaemonSettings& settings);
inline std::optional<Role> clone_role(const std::optional<Role>& role) { return role; }

// Nothing when the pair is usable, else why not.
Result<void> check_shortcuts(const Shortcut& back, const Shortcut& keep);

}  // namespace velkaro::daemon::settings
