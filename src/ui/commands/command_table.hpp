#pragma once
// The page's 62 command names and how each runs. The table is sorted by
// name length, so finding a name looks only at the names of its length;
// nothing is allocated and only the call's name is read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velkaro::ui::commands {

enum class CommandId : std::uint8_t {
  kRefreshMonitors,
  kUpdateMonitorPosition,
  kMoveMachine,
  kAddConnection,
  kRemoveConnection,
  kForgetMachine,
  kRemoveMonitor,
  kSaveTopology,
  kLoadTopology,
  kSyncWithDaemon,
  kGetStatus,
  kGetTopology,
  kStartServer,
  kStopServer,
  kConnectToPeer,
  kDisconnectPeer,
  kStartDiscovery,
  kGetDiscoveredServers,
  kGetPendingRequests,
  kAcceptConnection,
  kRejectConnection,
  kSetAutoAccept,
  kTrustServerKey,
  kToggleCapture,
  kGetCaptureState,
  kSetImageFiles,
  kSetCopyLimit,
  kSetKeepNetworkAwake,
  kGetFinderExtension,
  kSetClipboardSharing,
  kSetFileSharing,
  kSetPointerApps,
  kSetShortcuts,
  kGetRunningApps,
  kStartDaemon,
  kStopDaemon,
  kIsDaemonRunning,
  kGetDaemonStatus,
  kGetDaemonMode,
  kGetDaemonLogs,
  kClearDaemonLogs,
  kEnableAutostart,
  kDisableAutostart,
  kIsAutostartEnabled,
  kSetDaemonLifecycle,
  kGetDaemonLifecycle,
  kInstallUpdate,
  kGetUpdateStatus,
  kGetAutoInstallUpdates,
  kSetAutoInstallUpdates,
  kGetBetaUpdates,
  kGetMachineNames,
  kSetMachineName,
  kGetPlatform,
  kOpenDevtools,
  kOpenLicenseText,
  kGetCopyProgress,
  kClearDiscoveredServers,
  kOpenFinderExtensionSettings,
  kCheckForUpdate,
  kSetBetaUpdates,
  kOpenDownloadPage,
};

inline constexpr std::size_t kCommandCount = 62;

enum class RunMode : std::uint8_t { kSync, kAsync };

struct CommandEntry {
  std::string_view name;
  CommandId id;
  RunMode mode;
};

// Every command, ordered by name length (then as it happens).
std::span<const CommandEntry> command_table();

// The entry whose name is `name` byte for byte, or nothing.
const CommandEntry* find_command(std::string_view name) noexcept;

// The name of `id`.
std::string_view command_name(CommandId id) noexcept;

}  // namespace velkaro::ui::commands
