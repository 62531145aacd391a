#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/json/record.hpp"
#include "ipc/records/app_records.hpp"
#include "ipc/records/peer_records.hpp"
#include "ipc/records/shortcut_records.hpp"

namespace velkaro::ipc::records {

// The role a request to resume would take up again.
enum class ResumableRole : std::uint8_t { kServer, kClient };

// The daemon's whole status. The default value has every flag false, empty
// texts and lists and no optional value.
struct DaemonStatus {
  bool is_running = false;
  std::string version;
  bool is_server = false;
  bool is_idle = false;
  std::optional<ResumableRole> resumable_role;
  std::string machine_name;
  std::optional<std::uint16_t> listening_port;
  bool auto_accept_connections = false;
  bool share_clipboard = false;
  bool share_files = false;
  bool image_files = false;
  std::uint64_t copy_limit_mb = 0;
  bool keep_network_awake = false;
  bool input_enabled = false;
  bool input_transferred = false;
  std::optional<DiscoveredServer> connected_server;
  std::vector<ConnectedPeer> connected_peers;
  std::optional<std::string> pairing_code;
  bool legacy_pairing_code = false;
  bool awaiting_approval = false;
  std::optional<std::string> server_key_changed;
  std::vector<PendingRequest> pending_requests;
  std::vector<DiscoveredServer> discovered_servers;
  std::vector<MonitorInfo> local_monitors;
  std::vector<AppInfo> pointer_apps;
  std::optional<ShortcutsInfo> shortcuts;
  friend bool operator==(const DaemonStatus&, const DaemonStatus&) = default;
};

Result<DaemonStatus> read_daemon_status(const json::Value& v);
// {"kind":..,"type":..,<every field in order>}
void write_daemon_status(json::Writer& w, std::string_view kind, std::string_view type,
                         const DaemonStatus& status);

}  // namespace velkaro::ipc::records

namespace velkaro::ipc::json {

template <>
struct Codec<records::ResumableRole> {
  static Result<records::ResumableRole> from_value(const Value& v);
  static void write(Writer& w, records::ResumableRole role);
};

template <>
struct RecordTraits<records::DaemonStatus> {
  using R = records::DaemonStatus;
  static constexpr std::string_view kExpected = "struct DaemonStatus";
  // The four optional fields below marked kNoneWhenShort take none when an
  // array form ends before them; `listeningPort` and `connectedServer` do not.
  static constexpr auto kFields =
      std::tuple{required("isRunning", &R::is_running),
                 defaulted("version", &R::version),
                 required("isServer", &R::is_server),
                 required("isIdle", &R::is_idle),
                 optional("resumableRole", &R::resumable_role, ShortArray::kNoneWhenShort),
                 required("machineName", &R::machine_name),
                 optional("listeningPort", &R::listening_port),
                 required("autoAcceptConnections", &R::auto_accept_connections),
                 defaulted("shareClipboard", &R::share_clipboard),
                 defaulted("shareFiles", &R::share_files),
                 defaulted("imageFiles", &R::image_files),
                 defaulted("copyLimitMb", &R::copy_limit_mb),
                 defaulted("keepNetworkAwake", &R::keep_network_awake),
                 required("inputEnabled", &R::input_enabled),
                 defaulted("inputTransferred", &R::input_transferred),
                 optional("connectedServer", &R::connected_server),
                 required("connectedPeers", &R::connected_peers),
                 optional("pairingCode", &R::pairing_code, ShortArray::kNoneWhenShort),
                 defaulted("legacyPairingCode", &R::legacy_pairing_code),
                 defaulted("awaitingApproval", &R::awaiting_approval),
                 optional("serverKeyChanged", &R::server_key_changed, ShortArray::kNoneWhenShort),
                 required("pendingRequests", &R::pending_requests),
                 required("discoveredServers", &R::discovered_servers),
                 required("localMonitors", &R::local_monitors),
                 defaulted("pointerApps", &R::pointer_apps),
                 optional("shortcuts", &R::shortcuts, ShortArray::kNoneWhenShort)};
};

}  // namespace velkaro::ipc::json
