#include "ui/commands/pending_commands.hpp"

#include <string>

#include "ui/commands/command_args.hpp"

namespace velkaro::ui::commands {

namespace {

// Reads the arguments of `id` in the table's order; the first failure.
Result<void> read_arguments(CommandId id, const CommandCall& call) {
  auto all = [](auto... reads) -> Result<void> {
    Result<void> outcome;
    // Stops at the first failure: later readers do not run.
    (void)((outcome = reads(), outcome.has_value()) && ...);
    return outcome;
  };
  auto text = [&](std::string_view key) {
    return [&call, key]() -> Result<void> {
      auto r = text_arg(call, key);
      if (!r) return std::unexpected(std::move(r.error()));
      return {};
    };
  };
  auto boolean = [&](std::string_view key) {
    return [&call, key]() -> Result<void> {
      auto r = bool_arg(call, key);
      if (!r) return std::unexpected(std::move(r.error()));
      return {};
    };
  };
  auto i32 = [&](std::string_view key) {
    return [&call, key]() -> Result<void> {
      auto r = i32_arg(call, key);
      if (!r) return std::unexpected(std::move(r.error()));
      return {};
    };
  };
  auto shortcut = [&](std::string_view key) {
    return [&call, key]() -> Result<void> {
      auto r = shortcut_arg(call, key);
      if (!r) return std::unexpected(std::move(r.error()));
      return {};
    };
  };
  switch (id) {
    case CommandId::kUpdateMonitorPosition:
      return all(text("monitorId"), i32("x"), i32("y"));
    case CommandId::kMoveMachine:
      return all(text("machineId"), i32("dx"), i32("dy"));
    case CommandId::kAddConnection:
      return all(text("fromMonitor"), text("fromEdge"), text("toMonitor"), text("toEdge"));
    case CommandId::kRemoveConnection:
      return all(text("fromMonitor"), text("fromEdge"));
    case CommandId::kForgetMachine:
    case CommandId::kDisconnectPeer:
      return all(text("machineId"));
    case CommandId::kRemoveMonitor:
      return all(text("monitorId"));
    case CommandId::kStartServer: {
      auto port = u16_arg(call, "port");
      if (!port) return std::unexpected(std::move(port.error()));
      return {};
    }
    case CommandId::kConnectToPeer:
      return all(text("address"));
    case CommandId::kAcceptConnection:
    case CommandId::kRejectConnection:
      return all(text("requestId"));
    case CommandId::kTrustServerKey:
      return all(text("host"));
    case CommandId::kSetAutoAccept:
    case CommandId::kSetImageFiles:
    case CommandId::kSetKeepNetworkAwake:
    case CommandId::kSetClipboardSharing:
    case CommandId::kSetFileSharing:
      return all(boolean("enabled"));
    case CommandId::kSetCopyLimit: {
      auto mb = u64_arg(call, "mb");
      if (!mb) return std::unexpected(std::move(mb.error()));
      return {};
    }
    case CommandId::kSetPointerApps: {
      auto apps = app_infos_arg(call, "apps");
      if (!apps) return std::unexpected(std::move(apps.error()));
      return {};
    }
    case CommandId::kSetShortcuts:
      return all(shortcut("back"), shortcut("keep"));
    default:
      return {};
  }
}

}  // namespace

bool is_pending_command(CommandId id) noexcept {
  switch (id) {
    case CommandId::kRefreshMonitors:
    case CommandId::kUpdateMonitorPosition:
    case CommandId::kMoveMachine:
    case CommandId::kAddConnection:
    case CommandId::kRemoveConnection:
    case CommandId::kForgetMachine:
    case CommandId::kRemoveMonitor:
    case CommandId::kSaveTopology:
    case CommandId::kLoadTopology:
    case CommandId::kSyncWithDaemon:
    case CommandId::kStartServer:
    case CommandId::kStopServer:
    case CommandId::kConnectToPeer:
    case CommandId::kDisconnectPeer:
    case CommandId::kStartDiscovery:
    case CommandId::kGetDiscoveredServers:
    case CommandId::kGetPendingRequests:
    case CommandId::kAcceptConnection:
    case CommandId::kRejectConnection:
    case CommandId::kSetAutoAccept:
    case CommandId::kTrustServerKey:
    case CommandId::kToggleCapture:
    case CommandId::kGetCaptureState:
    case CommandId::kSetImageFiles:
    case CommandId::kSetCopyLimit:
    case CommandId::kSetKeepNetworkAwake:
    case CommandId::kGetFinderExtension:
    case CommandId::kSetClipboardSharing:
    case CommandId::kSetFileSharing:
    case CommandId::kSetPointerApps:
    case CommandId::kSetShortcuts:
    case CommandId::kGetRunningApps:
      return true;
    default:
      return false;
  }
}

void run_pending_command(CommandId id, CommandCall& call) {
  if (auto read = read_arguments(id, call); !read) return call.reply.fail(read.error().text());
  call.reply.fail("Command " + call.name + " is not part of this build");
}

asio::awaitable<void> pending_command(CommandContext&, CommandId id, CommandCall call) {
  run_pending_command(id, call);
  co_return;
}

}  // namespace velkaro::ui::commands
