#include "daemon/status.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "daemon/topology/layout_state.hpp"

namespace velkaro::daemon {

namespace rec = ipc::records;

namespace {

rec::ShortcutInfo shortcut_info(const Shortcut& s) {
  static constexpr std::array<std::string_view, 4> kNames = {"ctrl", "alt", "shift", "meta"};
  rec::ShortcutInfo info;
  info.key = s.key;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (s.modifiers & (1u << i)) info.modifiers.emplace_back(kNames[i]);
  }
  info.label = core::shortcut_label(s);
  return info;
}

std::optional<rec::ResumableRole> resumable_kind(const settings::DaemonSettings& settings) {
  auto role = settings::resumable_role(settings);
  if (!role) return std::nullopt;
  return std::holds_alternative<settings::RoleServer>(*role) ? rec::ResumableRole::kServer
                                                             : rec::ResumableRole::kClient;
}

std::vector<rec::MonitorInfo> local_monitors(const DaemonState& state) {
  std::vector<rec::MonitorInfo> out;
  const auto layout = topology::export_topology(state);
  for (const auto& machine : layout.machines) {
    if (!machine.is_local) continue;
    out.reserve(machine.monitors.size());
    for (const auto& m : machine.monitors) {
      out.push_back(rec::MonitorInfo{m.id, m.name, m.x, m.y, m.width, m.height, m.scale});
    }
    break;
  }
  return out;
}

}  // namespace

rec::DaemonStatus build_daemon_status(const DaemonState& state) {
  const auto& settings = state.settings;
  rec::DaemonStatus s;
  s.is_running = true;
  s.version = kDaemonVersion;
  s.is_server = state.is_server;
  s.is_idle = state.is_idle;
  s.resumable_role = resumable_kind(settings);
  s.machine_name = state.machine_name;
  s.listening_port = state.listening_port;
  s.auto_accept_connections = state.auto_accept;
  s.share_clipboard = settings.share_clipboard;
  s.share_files = settings.share_files;
  s.image_files = settings.image_files;
  s.copy_limit_mb = settings.copy_limit_mb;
  s.keep_network_awake = settings.keep_network_awake;
  s.input_enabled = state.input_enabled;
  s.input_transferred = state.is_server ? state.topology.active_machine != 0
                                        : state.input_enabled && state.input_here;
  s.connected_server = state.connected_server;
  s.connected_peers = state.connected_peers;
  s.pairing_code = state.shown_pairing_code;
  s.legacy_pairing_code = state.shown_code_legacy;
  s.awaiting_approval = state.awaiting_approval;
  s.server_key_changed = state.server_key_changed;
  s.pending_requests = state.pending_requests;
  s.discovered_servers = state.discovered_servers;
  s.local_monitors = local_monitors(state);
  s.pointer_apps.reserve(settings.keep_pointer_apps.size());
  for (const auto& app : settings.keep_pointer_apps) {
    s.pointer_apps.push_back(rec::AppInfo{app.id, app.name});
  }
  s.shortcuts = rec::ShortcutsInfo{shortcut_info(settings.shortcuts.back),
                                   shortcut_info(settings.shortcuts.keep)};
  return s;
}

asio::awaitable<void> store_status(const StatusSnapshot& snapshot, rec::DaemonStatus status) {
  auto guard = co_await snapshot->write();
  *guard = std::move(status);
}

asio::awaitable<void> refresh_status(const DaemonState& state, const StatusSnapshot& snapshot) {
  co_await store_status(snapshot, build_daemon_status(state));
}

}  // namespace velkaro::daemon
