#pragma once
// The arms of the dispatcher, one per request kind, grouped by file: roles,
// approval and settings, topology, and logs with the rest.

#include <optional>

#include <asio/awaitable.hpp>

#include <spdlog/logger.h>

#include "daemon/control/request_handler.hpp"
#include "daemon/daemon_log.hpp"

namespace velkaro::daemon::control {

namespace req = ipc::messages::request;
using ipc::messages::IpcResponse;
using Reply = asio::awaitable<IpcResponse>;

IpcResponse ok_reply(std::optional<std::string> message);
IpcResponse error_reply(std::string message);

Reply start_server_arm(HandlerContext& c, req::StartServer r);
Reply stop_server_arm(HandlerContext& c, req::StopServer r);
Reply resume_arm(HandlerContext& c, req::Resume r);
Reply stop_arm(HandlerContext& c, req::Stop r);
Reply connect_arm(HandlerContext& c, req::Connect r);
Reply disconnect_arm(HandlerContext& c, req::Disconnect r);
Reply shutdown_arm(HandlerContext& c, req::Shutdown r);

Reply accept_connection_arm(HandlerContext& c, req::AcceptConnection r);
Reply reject_connection_arm(HandlerContext& c, req::RejectConnection r);
Reply set_auto_accept_arm(HandlerContext& c, req::SetAutoAccept r);
Reply set_clipboard_sharing_arm(HandlerContext& c, req::SetClipboardSharing r);
Reply set_file_sharing_arm(HandlerContext& c, req::SetFileSharing r);
Reply set_image_files_arm(HandlerContext& c, req::SetImageFiles r);
Reply set_copy_limit_arm(HandlerContext& c, req::SetCopyLimit r);
Reply set_keep_network_awake_arm(HandlerContext& c, req::SetKeepNetworkAwake r);
Reply trust_server_key_arm(HandlerContext& c, req::TrustServerKey r);
Reply set_input_enabled_arm(HandlerContext& c, req::SetInputEnabled r);
Reply toggle_input_enabled_arm(HandlerContext& c, req::ToggleInputEnabled r);
Reply set_exit_with_parent_arm(HandlerContext& c, req::SetExitWithParent r);

Reply save_topology_arm(HandlerContext& c, req::SaveTopology r);
Reply get_topology_arm(HandlerContext& c, req::GetTopology r);
Reply refresh_monitors_arm(HandlerContext& c, req::RefreshMonitors r);
Reply update_monitor_position_arm(HandlerContext& c, req::UpdateMonitorPosition r);
Reply move_machine_arm(HandlerContext& c, req::MoveMachine r);
Reply add_connection_arm(HandlerContext& c, req::AddConnection r);
Reply remove_connection_arm(HandlerContext& c, req::RemoveConnection r);
Reply load_topology_arm(HandlerContext& c, req::LoadTopology r);
Reply update_topology_arm(HandlerContext& c, req::UpdateTopology r);
Reply forget_machine_arm(HandlerContext& c, req::ForgetMachine r);
Reply remove_monitor_arm(HandlerContext& c, req::RemoveMonitor r);

Reply get_logs_arm(HandlerContext& c, req::GetLogs r);
Reply clear_logs_arm(HandlerContext& c, req::ClearLogs r);
Reply get_finder_extension_arm(HandlerContext& c, req::GetFinderExtension r);
Reply start_discovery_arm(HandlerContext& c, req::StartDiscovery r);
Reply stop_discovery_arm(HandlerContext& c, req::StopDiscovery r);
Reply set_pointer_apps_arm(HandlerContext& c, req::SetPointerApps r);
Reply set_shortcuts_arm(HandlerContext& c, req::SetShortcuts r);
Reply get_running_apps_arm(HandlerContext& c, req::GetRunningApps r);

// A shortcut from its control form: the modifier names folded into bits.
Result<Shortcut> parse_shortcut_keys(const ipc::records::ShortcutInfo& info);
// Both shortcuts of a setShortcuts request, checked as a pair.
Result<settings::Shortcuts> apply_shortcuts_request(Result<Shortcut> back,
                                                    const ipc::records::ShortcutInfo& keep);

}  // namespace velkaro::daemon::control
