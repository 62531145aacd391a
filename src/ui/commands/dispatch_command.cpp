#include "ui/commands/dispatch_command.hpp"

#include <utility>

#include "runtime/runtime.hpp"
#include "ui/commands/app_commands.hpp"
#include "ui/commands/command_table.hpp"
#include "ui/commands/daemon_commands.hpp"
#include "ui/commands/layout_commands.hpp"
#include "ui/commands/role_commands.hpp"
#include "ui/commands/sharing_commands.hpp"

namespace velkaro::ui::commands {

namespace {

// Each mode's switch names only the commands of that mode; an entry of the
// table that lands in the wrong one is a fault of the table, answered as
// such rather than left without a reply.
void fail_unbuilt(CommandCall& call) {
  call.reply.fail("Command " + call.name + " is not part of this build");
}

asio::awaitable<void> unbuilt_command(CommandCall call) {
  fail_unbuilt(call);
  co_return;
}

void run_sync(CommandContext& ctx, CommandId id, CommandCall& call) {
  switch (id) {
    case CommandId::kGetStatus:
      return get_status(ctx, call);
    case CommandId::kGetTopology:
      return get_topology(ctx, call);
    case CommandId::kIsAutostartEnabled:
      return is_autostart_enabled(ctx, call);
    case CommandId::kGetDaemonLifecycle:
      return get_daemon_lifecycle(ctx, call);
    case CommandId::kGetUpdateStatus:
      return get_update_status(ctx, call);
    case CommandId::kGetAutoInstallUpdates:
      return get_auto_install_updates(ctx, call);
    case CommandId::kSetAutoInstallUpdates:
      return set_auto_install_updates(ctx, call);
    case CommandId::kGetBetaUpdates:
      return get_beta_updates(ctx, call);
    case CommandId::kGetMachineNames:
      return get_machine_names(ctx, call);
    case CommandId::kSetMachineName:
      return set_machine_name(ctx, call);
    case CommandId::kGetPlatform:
      return get_platform(ctx, call);
    case CommandId::kOpenDevtools:
      return open_devtools(ctx, call);
    case CommandId::kOpenLicenseText:
      return open_license_text(ctx, call);
    case CommandId::kGetCopyProgress:
      return get_copy_progress(ctx, call);
    case CommandId::kClearDiscoveredServers:
      return clear_discovered_servers(ctx, call);
    case CommandId::kOpenFinderExtensionSettings:
      return open_finder_extension_settings(ctx, call);
    case CommandId::kOpenDownloadPage:
      return open_download_page(ctx, call);
    default:
      return fail_unbuilt(call);
  }
}

asio::awaitable<void> run_async(CommandContext& ctx, CommandId id, CommandCall call) {
  switch (id) {
    case CommandId::kStartDaemon:
      return start_daemon(ctx, std::move(call));
    case CommandId::kStopDaemon:
      return stop_daemon(ctx, std::move(call));
    case CommandId::kIsDaemonRunning:
      return is_daemon_running(ctx, std::move(call));
    case CommandId::kGetDaemonStatus:
      return get_daemon_status(ctx, std::move(call));
    case CommandId::kGetDaemonMode:
      return get_daemon_mode(ctx, std::move(call));
    case CommandId::kGetDaemonLogs:
      return get_daemon_logs(ctx, std::move(call));
    case CommandId::kClearDaemonLogs:
      return clear_daemon_logs(ctx, std::move(call));
    case CommandId::kEnableAutostart:
      return enable_autostart(ctx, std::move(call));
    case CommandId::kDisableAutostart:
      return disable_autostart(ctx, std::move(call));
    case CommandId::kSetDaemonLifecycle:
      return set_daemon_lifecycle(ctx, std::move(call));
    case CommandId::kInstallUpdate:
      return install_update(ctx, std::move(call));
    case CommandId::kCheckForUpdate:
      return check_for_update(ctx, std::move(call));
    case CommandId::kSetBetaUpdates:
      return set_beta_updates(ctx, std::move(call));
    case CommandId::kRefreshMonitors:
      return refresh_monitors(ctx, std::move(call));
    case CommandId::kUpdateMonitorPosition:
      return update_monitor_position(ctx, std::move(call));
    case CommandId::kMoveMachine:
      return move_machine(ctx, std::move(call));
    case CommandId::kAddConnection:
      return add_connection(ctx, std::move(call));
    case CommandId::kRemoveConnection:
      return remove_connection(ctx, std::move(call));
    case CommandId::kForgetMachine:
      return forget_machine(ctx, std::move(call));
    case CommandId::kRemoveMonitor:
      return remove_monitor(ctx, std::move(call));
    case CommandId::kSaveTopology:
      return save_topology(ctx, std::move(call));
    case CommandId::kLoadTopology:
      return load_topology(ctx, std::move(call));
    case CommandId::kSyncWithDaemon:
      return sync_with_daemon(ctx, std::move(call));
    case CommandId::kStartServer:
      return start_server(ctx, std::move(call));
    case CommandId::kStopServer:
      return stop_server(ctx, std::move(call));
    case CommandId::kConnectToPeer:
      return connect_to_peer(ctx, std::move(call));
    case CommandId::kDisconnectPeer:
      return disconnect_peer(ctx, std::move(call));
    case CommandId::kStartDiscovery:
      return start_discovery(ctx, std::move(call));
    case CommandId::kGetDiscoveredServers:
      return get_discovered_servers(ctx, std::move(call));
    case CommandId::kGetPendingRequests:
      return get_pending_requests(ctx, std::move(call));
    case CommandId::kAcceptConnection:
      return accept_connection(ctx, std::move(call));
    case CommandId::kRejectConnection:
      return reject_connection(ctx, std::move(call));
    case CommandId::kSetAutoAccept:
      return set_auto_accept(ctx, std::move(call));
    case CommandId::kTrustServerKey:
      return trust_server_key(ctx, std::move(call));
    case CommandId::kToggleCapture:
      return toggle_capture(ctx, std::move(call));
    case CommandId::kGetCaptureState:
      return get_capture_state(ctx, std::move(call));
    case CommandId::kSetImageFiles:
      return set_image_files(ctx, std::move(call));
    case CommandId::kSetCopyLimit:
      return set_copy_limit(ctx, std::move(call));
    case CommandId::kSetKeepNetworkAwake:
      return set_keep_network_awake(ctx, std::move(call));
    case CommandId::kGetFinderExtension:
      return get_finder_extension(ctx, std::move(call));
    case CommandId::kSetClipboardSharing:
      return set_clipboard_sharing(ctx, std::move(call));
    case CommandId::kSetFileSharing:
      return set_file_sharing(ctx, std::move(call));
    case CommandId::kSetPointerApps:
      return set_pointer_apps(ctx, std::move(call));
    case CommandId::kSetShortcuts:
      return set_shortcuts(ctx, std::move(call));
    case CommandId::kGetRunningApps:
      return get_running_apps(ctx, std::move(call));
    default:
      return unbuilt_command(std::move(call));
  }
}

}  // namespace

bool dispatch_command(CommandContext& ctx, CommandCall& call) {
  const CommandEntry* entry = find_command(call.name);
  if (!entry) return false;
  if (entry->mode == RunMode::kSync) {
    CommandCall taken = std::move(call);
    run_sync(ctx, entry->id, taken);
    return true;
  }
  // The task owns the call; nothing waits for it or cancels it.
  runtime::spawn(ctx.executor, run_async(ctx, entry->id, std::move(call)),
                 std::string(entry->name));
  return true;
}

}  // namespace velkaro::ui::commands
