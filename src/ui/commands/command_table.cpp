#include "ui/commands/command_table.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace velkaro::ui::commands {

namespace {

// Sorted by name length; the index below depends on that order.
constexpr std::array<CommandEntry, kCommandCount> kTable{{
    {"get_status", CommandId::kGetStatus, RunMode::kSync},
    {"stop_server", CommandId::kStopServer, RunMode::kAsync},
    {"stop_daemon", CommandId::kStopDaemon, RunMode::kAsync},
    {"move_machine", CommandId::kMoveMachine, RunMode::kAsync},
    {"get_topology", CommandId::kGetTopology, RunMode::kSync},
    {"start_server", CommandId::kStartServer, RunMode::kAsync},
    {"start_daemon", CommandId::kStartDaemon, RunMode::kAsync},
    {"get_platform", CommandId::kGetPlatform, RunMode::kSync},
    {"save_topology", CommandId::kSaveTopology, RunMode::kAsync},
    {"load_topology", CommandId::kLoadTopology, RunMode::kAsync},
    {"set_shortcuts", CommandId::kSetShortcuts, RunMode::kAsync},
    {"open_devtools", CommandId::kOpenDevtools, RunMode::kSync},
    {"add_connection", CommandId::kAddConnection, RunMode::kAsync},
    {"forget_machine", CommandId::kForgetMachine, RunMode::kAsync},
    {"remove_monitor", CommandId::kRemoveMonitor, RunMode::kAsync},
    {"toggle_capture", CommandId::kToggleCapture, RunMode::kAsync},
    {"set_copy_limit", CommandId::kSetCopyLimit, RunMode::kAsync},
    {"install_update", CommandId::kInstallUpdate, RunMode::kAsync},
    {"connect_to_peer", CommandId::kConnectToPeer, RunMode::kAsync},
    {"disconnect_peer", CommandId::kDisconnectPeer, RunMode::kAsync},
    {"start_discovery", CommandId::kStartDiscovery, RunMode::kAsync},
    {"set_auto_accept", CommandId::kSetAutoAccept, RunMode::kAsync},
    {"set_image_files", CommandId::kSetImageFiles, RunMode::kAsync},
    {"get_daemon_mode", CommandId::kGetDaemonMode, RunMode::kAsync},
    {"get_daemon_logs", CommandId::kGetDaemonLogs, RunMode::kAsync},
    {"refresh_monitors", CommandId::kRefreshMonitors, RunMode::kAsync},
    {"sync_with_daemon", CommandId::kSyncWithDaemon, RunMode::kAsync},
    {"trust_server_key", CommandId::kTrustServerKey, RunMode::kAsync},
    {"set_file_sharing", CommandId::kSetFileSharing, RunMode::kAsync},
    {"set_pointer_apps", CommandId::kSetPointerApps, RunMode::kAsync},
    {"get_running_apps", CommandId::kGetRunningApps, RunMode::kAsync},
    {"enable_autostart", CommandId::kEnableAutostart, RunMode::kAsync},
    {"get_beta_updates", CommandId::kGetBetaUpdates, RunMode::kSync},
    {"set_machine_name", CommandId::kSetMachineName, RunMode::kSync},
    {"check_for_update", CommandId::kCheckForUpdate, RunMode::kAsync},
    {"set_beta_updates", CommandId::kSetBetaUpdates, RunMode::kAsync},
    {"remove_connection", CommandId::kRemoveConnection, RunMode::kAsync},
    {"accept_connection", CommandId::kAcceptConnection, RunMode::kAsync},
    {"reject_connection", CommandId::kRejectConnection, RunMode::kAsync},
    {"get_capture_state", CommandId::kGetCaptureState, RunMode::kAsync},
    {"is_daemon_running", CommandId::kIsDaemonRunning, RunMode::kAsync},
    {"get_daemon_status", CommandId::kGetDaemonStatus, RunMode::kAsync},
    {"clear_daemon_logs", CommandId::kClearDaemonLogs, RunMode::kAsync},
    {"disable_autostart", CommandId::kDisableAutostart, RunMode::kAsync},
    {"get_update_status", CommandId::kGetUpdateStatus, RunMode::kSync},
    {"get_machine_names", CommandId::kGetMachineNames, RunMode::kSync},
    {"open_license_text", CommandId::kOpenLicenseText, RunMode::kSync},
    {"get_copy_progress", CommandId::kGetCopyProgress, RunMode::kSync},
    {"open_download_page", CommandId::kOpenDownloadPage, RunMode::kSync},
    {"get_pending_requests", CommandId::kGetPendingRequests, RunMode::kAsync},
    {"get_finder_extension", CommandId::kGetFinderExtension, RunMode::kAsync},
    {"is_autostart_enabled", CommandId::kIsAutostartEnabled, RunMode::kSync},
    {"set_daemon_lifecycle", CommandId::kSetDaemonLifecycle, RunMode::kAsync},
    {"get_daemon_lifecycle", CommandId::kGetDaemonLifecycle, RunMode::kSync},
    {"set_clipboard_sharing", CommandId::kSetClipboardSharing, RunMode::kAsync},
    {"get_discovered_servers", CommandId::kGetDiscoveredServers, RunMode::kAsync},
    {"set_keep_network_awake", CommandId::kSetKeepNetworkAwake, RunMode::kAsync},
    {"update_monitor_position", CommandId::kUpdateMonitorPosition, RunMode::kAsync},
    {"get_auto_install_updates", CommandId::kGetAutoInstallUpdates, RunMode::kSync},
    {"set_auto_install_updates", CommandId::kSetAutoInstallUpdates, RunMode::kSync},
    {"clear_discovered_servers", CommandId::kClearDiscoveredServers, RunMode::kSync},
    {"open_finder_extension_settings", CommandId::kOpenFinderExtensionSettings, RunMode::kSync},
}};

constexpr std::size_t kLongestName = 30;

// For each length, the range of table entries of that length; an empty range
// for the lengths no name has.
struct LengthRange {
  std::uint8_t begin = 0;
  std::uint8_t end = 0;
};

constexpr std::array<LengthRange, kLongestName + 1> make_index() {
  std::array<LengthRange, kLongestName + 1> index{};
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    auto& range = index[kTable[i].name.size()];
    if (range.begin == range.end) range.begin = static_cast<std::uint8_t>(i);
    range.end = static_cast<std::uint8_t>(i + 1);
  }
  return index;
}

constexpr auto kByLength = make_index();

constexpr bool table_is_sound() {
  for (std::size_t i = 1; i < kTable.size(); ++i) {
    if (kTable[i - 1].name.size() > kTable[i].name.size()) return false;
  }
  std::array<bool, kCommandCount> seen{};
  for (const auto& entry : kTable) {
    const auto at = static_cast<std::size_t>(entry.id);
    if (at >= kCommandCount || seen[at]) return false;
    seen[at] = true;
  }
  return true;
}
static_assert(table_is_sound(), "each command once, shortest names first");
static_assert(kTable.front().name.size() >= 10, "the word comparison needs ten bytes");

constexpr std::array<std::string_view, kCommandCount> make_names() {
  std::array<std::string_view, kCommandCount> names{};
  for (const auto& entry : kTable) names[static_cast<std::size_t>(entry.id)] = entry.name;
  return names;
}

constexpr auto kNames = make_names();

// The first and the last eight bytes of each name as the machine loads them.
// Every name has at least ten bytes, so the two words cover a name of up to
// sixteen bytes whole, and longer names need one more comparison of their
// middle.
constexpr std::uint64_t word_at(std::string_view text, std::size_t at) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(text[at + i]));
    word |= std::endian::native == std::endian::little ? byte << (8 * i) : byte << (8 * (7 - i));
  }
  return word;
}

struct NameWords {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
};

constexpr std::array<NameWords, kCommandCount> make_words() {
  std::array<NameWords, kCommandCount> words{};
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    const auto name = kTable[i].name;
    words[i] = {word_at(name, 0), word_at(name, name.size() - 8)};
  }
  return words;
}

constexpr auto kWords = make_words();

constexpr std::size_t kShortestName = 10;

std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

}  // namespace

std::span<const CommandEntry> command_table() { return kTable; }

const CommandEntry* find_command(std::string_view name) noexcept {
  const std::size_t size = name.size();
  if (size < kShortestName || size > kLongestName) return nullptr;
  const auto range = kByLength[size];
  if (range.begin == range.end) return nullptr;
  const std::uint64_t head = load_word(name.data());
  const std::uint64_t tail = load_word(name.data() + size - 8);
  for (std::size_t i = range.begin; i < range.end; ++i) {
    if (kWords[i].head != head || kWords[i].tail != tail) continue;
    if (size <= 16 || std::memcmp(kTable[i].name.data() + 8, name.data() + 8, size - 16) == 0) {
      return &kTable[i];
    }
  }
  return nullptr;
}

std::string_view command_name(CommandId id) noexcept {
  return kNames[static_cast<std::size_t>(id)];
}

}  // namespace velkaro::ui::commands
