#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ipc/messages/variant_table.hpp"
#include "ipc/records/app_records.hpp"
#include "ipc/records/shortcut_records.hpp"
#include "ipc/records/topology_records.hpp"

namespace velkaro::ipc::messages {

// What the desktop program asks of the daemon. Each alternative is one request
// kind with its fields; the alternatives' order is the order of the tag table.
namespace request {
struct GetStatus {
  static constexpr std::string_view kTag = "getStatus";
  friend bool operator==(const GetStatus&, const GetStatus&) = default;
};
struct StartServer {
  static constexpr std::string_view kTag = "startServer";
  std::uint16_t port = 0;
  friend bool operator==(const StartServer&, const StartServer&) = default;
};
struct StopServer {
  static constexpr std::string_view kTag = "stopServer";
  friend bool operator==(const StopServer&, const StopServer&) = default;
};
struct Resume {
  static constexpr std::string_view kTag = "resume";
  friend bool operator==(const Resume&, const Resume&) = default;
};
struct Stop {
  static constexpr std::string_view kTag = "stop";
  friend bool operator==(const Stop&, const Stop&) = default;
};
struct Connect {
  static constexpr std::string_view kTag = "connect";
  std::string address;
  friend bool operator==(const Connect&, const Connect&) = default;
};
struct Disconnect {
  static constexpr std::string_view kTag = "disconnect";
  std::string peer_id;
  friend bool operator==(const Disconnect&, const Disconnect&) = default;
};
struct AcceptConnection {
  static constexpr std::string_view kTag = "acceptConnection";
  std::string request_id;
  friend bool operator==(const AcceptConnection&, const AcceptConnection&) = default;
};
struct RejectConnection {
  static constexpr std::string_view kTag = "rejectConnection";
  std::string request_id;
  friend bool operator==(const RejectConnection&, const RejectConnection&) = default;
};
struct SetAutoAccept {
  static constexpr std::string_view kTag = "setAutoAccept";
  bool enabled = false;
  friend bool operator==(const SetAutoAccept&, const SetAutoAccept&) = default;
};
struct SetClipboardSharing {
  static constexpr std::string_view kTag = "setClipboardSharing";
  bool enabled = false;
  friend bool operator==(const SetClipboardSharing&, const SetClipboardSharing&) = default;
};
struct SetFileSharing {
  static constexpr std::string_view kTag = "setFileSharing";
  bool enabled = false;
  friend bool operator==(const SetFileSharing&, const SetFileSharing&) = default;
};
struct SetImageFiles {
  static constexpr std::string_view kTag = "setImageFiles";
  bool enabled = false;
  friend bool operator==(const SetImageFiles&, const SetImageFiles&) = default;
};
struct SetCopyLimit {
  static constexpr std::string_view kTag = "setCopyLimit";
  std::uint64_t mb = 0;
  friend bool operator==(const SetCopyLimit&, const SetCopyLimit&) = default;
};
struct SetKeepNetworkAwake {
  static constexpr std::string_view kTag = "setKeepNetworkAwake";
  bool enabled = false;
  friend bool operator==(const SetKeepNetworkAwake&, const SetKeepNetworkAwake&) = default;
};
struct TrustServerKey {
  static constexpr std::string_view kTag = "trustServerKey";
  std::string host;
  friend bool operator==(const TrustServerKey&, const TrustServerKey&) = default;
};
struct SetInputEnabled {
  static constexpr std::string_view kTag = "setInputEnabled";
  bool enabled = false;
  friend bool operator==(const SetInputEnabled&, const SetInputEnabled&) = default;
};
struct ToggleInputEnabled {
  static constexpr std::string_view kTag = "toggleInputEnabled";
  friend bool operator==(const ToggleInputEnabled&, const ToggleInputEnabled&) = default;
};
struct SetExitWithParent {
  static constexpr std::string_view kTag = "setExitWithParent";
  bool enabled = false;
  friend bool operator==(const SetExitWithParent&, const SetExitWithParent&) = default;
};
struct StartDiscovery {
  static constexpr std::string_view kTag = "startDiscovery";
  friend bool operator==(const StartDiscovery&, const StartDiscovery&) = default;
};
struct StopDiscovery {
  static constexpr std::string_view kTag = "stopDiscovery";
  friend bool operator==(const StopDiscovery&, const StopDiscovery&) = default;
};
struct Shutdown {
  static constexpr std::string_view kTag = "shutdown";
  friend bool operator==(const Shutdown&, const Shutdown&) = default;
};
struct Ping {
  static constexpr std::string_view kTag = "ping";
  friend bool operator==(const Ping&, const Ping&) = default;
};
struct SaveTopology {
  static constexpr std::string_view kTag = "saveTopology";
  friend bool operator==(const SaveTopology&, const SaveTopology&) = default;
};
struct GetTopology {
  static constexpr std::string_view kTag = "getTopology";
  friend bool operator==(const GetTopology&, const GetTopology&) = default;
};
struct RefreshMonitors {
  static constexpr std::string_view kTag = "refreshMonitors";
  friend bool operator==(const RefreshMonitors&, const RefreshMonitors&) = default;
};
struct UpdateMonitorPosition {
  static constexpr std::string_view kTag = "updateMonitorPosition";
  std::string monitor_id;
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const UpdateMonitorPosition&, const UpdateMonitorPosition&) = default;
};
struct MoveMachine {
  static constexpr std::string_view kTag = "moveMachine";
  std::string machine_id;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  friend bool operator==(const MoveMachine&, const MoveMachine&) = default;
};
struct AddConnection {
  static constexpr std::string_view kTag = "addConnection";
  std::string from_monitor;
  std::string from_edge;
  std::string to_monitor;
  std::string to_edge;
  friend bool operator==(const AddConnection&, const AddConnection&) = default;
};
struct RemoveConnection {
  static constexpr std::string_view kTag = "removeConnection";
  std::string from_monitor;
  std::string from_edge;
  friend bool operator==(const RemoveConnection&, const RemoveConnection&) = default;
};
struct LoadTopology {
  static constexpr std::string_view kTag = "loadTopology";
  friend bool operator==(const LoadTopology&, const LoadTopology&) = default;
};
struct UpdateTopology {
  static constexpr std::string_view kTag = "updateTopology";
  records::TopologyData topology;
  friend bool operator==(const UpdateTopology&, const UpdateTopology&) = default;
};
struct ForgetMachine {
  static constexpr std::string_view kTag = "forgetMachine";
  std::string machine_id;
  friend bool operator==(const ForgetMachine&, const ForgetMachine&) = default;
};
struct RemoveMonitor {
  static constexpr std::string_view kTag = "removeMonitor";
  std::string monitor_id;
  friend bool operator==(const RemoveMonitor&, const RemoveMonitor&) = default;
};
struct GetLogs {
  static constexpr std::string_view kTag = "getLogs";
  friend bool operator==(const GetLogs&, const GetLogs&) = default;
};
struct ClearLogs {
  static constexpr std::string_view kTag = "clearLogs";
  friend bool operator==(const ClearLogs&, const ClearLogs&) = default;
};
struct GetFinderExtension {
  static constexpr std::string_view kTag = "getFinderExtension";
  friend bool operator==(const GetFinderExtension&, const GetFinderExtension&) = default;
};
struct SetPointerApps {
  static constexpr std::string_view kTag = "setPointerApps";
  std::vector<records::AppInfo> apps;
  friend bool operator==(const SetPointerApps&, const SetPointerApps&) = default;
};
struct SetShortcuts {
  static constexpr std::string_view kTag = "setShortcuts";
  records::ShortcutInfo back;
  records::ShortcutInfo keep;
  friend bool operator==(const SetShortcuts&, const SetShortcuts&) = default;
};
struct GetRunningApps {
  static constexpr std::string_view kTag = "getRunningApps";
  friend bool operator==(const GetRunningApps&, const GetRunningApps&) = default;
};
}  // namespace request

using IpcRequest =
    std::variant<request::GetStatus, request::StartServer, request::StopServer, request::Resume,
                 request::Stop, request::Connect, request::Disconnect, request::AcceptConnection,
                 request::RejectConnection, request::SetAutoAccept, request::SetClipboardSharing,
                 request::SetFileSharing, request::SetImageFiles, request::SetCopyLimit,
                 request::SetKeepNetworkAwake, request::TrustServerKey, request::SetInputEnabled,
                 request::ToggleInputEnabled, request::SetExitWithParent, request::StartDiscovery,
                 request::StopDiscovery, request::Shutdown, request::Ping, request::SaveTopology,
                 request::GetTopology, request::RefreshMonitors, request::UpdateMonitorPosition,
                 request::MoveMachine, request::AddConnection, request::RemoveConnection,
                 request::LoadTopology, request::UpdateTopology, request::ForgetMachine,
                 request::RemoveMonitor, request::GetLogs, request::ClearLogs,
                 request::GetFinderExtension, request::SetPointerApps, request::SetShortcuts,
                 request::GetRunningApps>;

// The tags in declaration order: a tag's position is its integer form.
inline constexpr std::array<std::string_view, 40> kIpcRequestTags = {"getStatus",
                                                                     "startServer",
                                                                     "stopServer",
                                                                     "resume",
                                                                     "stop",
                                                                     "connect",
                                                                     "disconnect",
                                                                     "acceptConnection",
                                                                     "rejectConnection",
                                                                     "setAutoAccept",
                                                                     "setClipboardSharing",
                                                                     "setFileSharing",
                                                                     "setImageFiles",
                                                                     "setCopyLimit",
                                                                     "setKeepNetworkAwake",
                                                                     "trustServerKey",
                                                                     "setInputEnabled",
                                                                     "toggleInputEnabled",
                                                                     "setExitWithParent",
                                                                     "startDiscovery",
                                                                     "stopDiscovery",
                                                                     "shutdown",
                                                                     "ping",
                                                                     "saveTopology",
                                                                     "getTopology",
                                                                     "refreshMonitors",
                                                                     "updateMonitorPosition",
                                                                     "moveMachine",
                                                                     "addConnection",
                                                                     "removeConnection",
                                                                     "loadTopology",
                                                                     "updateTopology",
                                                                     "forgetMachine",
                                                                     "removeMonitor",
                                                                     "getLogs",
                                                                     "clearLogs",
                                                                     "getFinderExtension",
                                                                     "setPointerApps",
                                                                     "setShortcuts",
                                                                     "getRunningApps"};
static_assert(std::variant_size_v<IpcRequest> == 40);
static_assert(tags_match<IpcRequest>(kIpcRequestTags));
static_assert(std::is_same_v<std::variant_alternative_t<0, IpcRequest>, request::GetStatus>);
static_assert(std::is_same_v<std::variant_alternative_t<8, IpcRequest>, request::RejectConnection>);
static_assert(std::is_same_v<std::variant_alternative_t<16, IpcRequest>, request::SetInputEnabled>);
static_assert(std::is_same_v<std::variant_alternative_t<24, IpcRequest>, request::GetTopology>);
static_assert(std::is_same_v<std::variant_alternative_t<32, IpcRequest>, request::ForgetMachine>);
static_assert(std::is_same_v<std::variant_alternative_t<39, IpcRequest>, request::GetRunningApps>);

}  // namespace velkaro::ipc::messages

namespace velkaro::ipc::json {

template <>
struct RecordTraits<messages::request::StartServer> {
  using R = messages::request::StartServer;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::StartServer";
  static constexpr auto kFields = std::tuple{required("port", &R::port)};
};

template <>
struct RecordTraits<messages::request::Connect> {
  using R = messages::request::Connect;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::Connect";
  static constexpr auto kFields = std::tuple{required("address", &R::address)};
};

template <>
struct RecordTraits<messages::request::Disconnect> {
  using R = messages::request::Disconnect;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::Disconnect";
  static constexpr auto kFields = std::tuple{required("peer_id", &R::peer_id)};
};

template <>
struct RecordTraits<messages::request::AcceptConnection> {
  using R = messages::request::AcceptConnection;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::AcceptConnection";
  static constexpr auto kFields = std::tuple{required("request_id", &R::request_id)};
};

template <>
struct RecordTraits<messages::request::RejectConnection> {
  using R = messages::request::RejectConnection;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::RejectConnection";
  static constexpr auto kFields = std::tuple{required("request_id", &R::request_id)};
};

template <>
struct RecordTraits<messages::request::SetAutoAccept> {
  using R = messages::request::SetAutoAccept;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::SetAutoAccept";
  static constexpr auto kFields = std::tuple{required("enabled", &R::enabled)};
};

template <>
struct RecordTraits<messages::request::SetClipboardSharing> {
  using R = messages::request::SetClipboardSharing;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::SetClipboardSharing";
  static constexpr auto kFields = std::tuple{required("enabled", &R::enabled)};
};

template <>
struct RecordTraits<messages::request::SetFileSharing> {
  using R = messages::request::SetFileSharing;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::SetFileSharing";
  static constexpr auto kFields = std::tuple{required("enabled", &R::enabled)};
};

template <>
struct RecordTraits<messages::request::SetImageFiles> {
  using R = messages::request::SetImageFiles;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::SetImageFiles";
  static constexpr auto kFields = std::tuple{required("enabled", &R::enabled)};
};

template <>
struct RecordTraits<messages::request::SetCopyLimit> {
  using R = messages::request::SetCopyLimit;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::SetCopyLimit";
  static constexpr auto kFields = std::tuple{required("mb", &R::mb)};
};

template <>
struct RecordTraits<messages::request::SetKeepNetworkAwake> {
  using R = messages::request::SetKeepNetworkAwake;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::SetKeepNetworkAwake";
  static constexpr auto kFields = std::tuple{required("enabled", &R::enabled)};
};

template <>
struct RecordTraits<messages::request::TrustServerKey> {
  using R = messages::request::TrustServerKey;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::TrustServerKey";
  static constexpr auto kFields = std::tuple{required("host", &R::host)};
};

template <>
struct RecordTraits<messages::request::SetInputEnabled> {
  using R = messages::request::SetInputEnabled;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::SetInputEnabled";
  static constexpr auto kFields = std::tuple{required("enabled", &R::enabled)};
};

template <>
struct RecordTraits<messages::request::SetExitWithParent> {
  using R = messages::request::SetExitWithParent;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::SetExitWithParent";
  static constexpr auto kFields = std::tuple{required("enabled", &R::enabled)};
};

template <>
struct RecordTraits<messages::request::UpdateMonitorPosition> {
  using R = messages::request::UpdateMonitorPosition;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::UpdateMonitorPosition";
  static constexpr auto kFields = std::tuple{required("monitor_id", &R::monitor_id),
                                             required("x", &R::x), required("y", &R::y)};
};

template <>
struct RecordTraits<messages::request::MoveMachine> {
  using R = messages::request::MoveMachine;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::MoveMachine";
  static constexpr auto kFields = std::tuple{required("machine_id", &R::machine_id),
                                             required("dx", &R::dx), required("dy", &R::dy)};
};

template <>
struct RecordTraits<messages::request::AddConnection> {
  using R = messages::request::AddConnection;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::AddConnection";
  static constexpr auto kFields =
      std::tuple{required("from_monitor", &R::from_monitor), required("from_edge", &R::from_edge),
                 required("to_monitor", &R::to_monitor), required("to_edge", &R::to_edge)};
};

template <>
struct RecordTraits<messages::request::RemoveConnection> {
  using R = messages::request::RemoveConnection;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::RemoveConnection";
  static constexpr auto kFields =
      std::tuple{required("from_monitor", &R::from_monitor), required("from_edge", &R::from_edge)};
};

template <>
struct RecordTraits<messages::request::UpdateTopology> {
  using R = messages::request::UpdateTopology;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::UpdateTopology";
  static constexpr auto kFields = std::tuple{required("topology", &R::topology)};
};

template <>
struct RecordTraits<messages::request::ForgetMachine> {
  using R = messages::request::ForgetMachine;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::ForgetMachine";
  static constexpr auto kFields = std::tuple{required("machine_id", &R::machine_id)};
};

template <>
struct RecordTraits<messages::request::RemoveMonitor> {
  using R = messages::request::RemoveMonitor;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::RemoveMonitor";
  static constexpr auto kFields = std::tuple{required("monitor_id", &R::monitor_id)};
};

template <>
struct RecordTraits<messages::request::SetPointerApps> {
  using R = messages::request::SetPointerApps;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::SetPointerApps";
  static constexpr auto kFields = std::tuple{required("apps", &R::apps)};
};

template <>
struct RecordTraits<messages::request::SetShortcuts> {
  using R = messages::request::SetShortcuts;
  static constexpr std::string_view kExpected = "struct variant IpcRequest::SetShortcuts";
  static constexpr auto kFields =
      std::tuple{required("back", &R::back), required("keep", &R::keep)};
};

}  // namespace velkaro::ipc::json
