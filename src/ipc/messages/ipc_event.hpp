#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ipc/messages/variant_table.hpp"
#include "ipc/records/daemon_status.hpp"
#include "ipc/records/log_entry.hpp"
#include "ipc/records/peer_records.hpp"
#include "ipc/records/topology_records.hpp"

namespace velkaro::ipc::messages {

// What the daemon tells the desktop program without being asked.
namespace event {
struct StatusChanged {
  static constexpr std::string_view kTag = "statusChanged";
  static constexpr bool kCarriesRecord = true;
  records::DaemonStatus record;
  friend bool operator==(const StatusChanged&, const StatusChanged&) = default;
};
struct ConnectionRequest {
  static constexpr std::string_view kTag = "connectionRequest";
  static constexpr bool kCarriesRecord = true;
  records::PendingRequest record;
  friend bool operator==(const ConnectionRequest&, const ConnectionRequest&) = default;
};
struct PeerConnected {
  static constexpr std::string_view kTag = "peerConnected";
  static constexpr bool kCarriesRecord = true;
  records::ConnectedPeer record;
  friend bool operator==(const PeerConnected&, const PeerConnected&) = default;
};
struct PeerDisconnected {
  static constexpr std::string_view kTag = "peerDisconnected";
  std::string peer_id;
  friend bool operator==(const PeerDisconnected&, const PeerDisconnected&) = default;
};
struct ServerDiscovered {
  static constexpr std::string_view kTag = "serverDiscovered";
  static constexpr bool kCarriesRecord = true;
  records::DiscoveredServer record;
  friend bool operator==(const ServerDiscovered&, const ServerDiscovered&) = default;
};
struct ServerPausing {
  static constexpr std::string_view kTag = "serverPausing";
  std::string server_id;
  std::string message;
  friend bool operator==(const ServerPausing&, const ServerPausing&) = default;
};
struct ServerStopping {
  static constexpr std::string_view kTag = "serverStopping";
  std::string server_id;
  friend bool operator==(const ServerStopping&, const ServerStopping&) = default;
};
struct DisconnectedFromServer {
  static constexpr std::string_view kTag = "disconnectedFromServer";
  std::string server_id;
  std::string reason;
  friend bool operator==(const DisconnectedFromServer&, const DisconnectedFromServer&) = default;
};
struct ConnectedToServer {
  static constexpr std::string_view kTag = "connectedToServer";
  records::DiscoveredServer server;
  friend bool operator==(const ConnectedToServer&, const ConnectedToServer&) = default;
};
struct InputEnabledChanged {
  static constexpr std::string_view kTag = "inputEnabledChanged";
  bool enabled = false;
  friend bool operator==(const InputEnabledChanged&, const InputEnabledChanged&) = default;
};
struct InputTransferChanged {
  static constexpr std::string_view kTag = "inputTransferChanged";
  bool transferred = false;
  friend bool operator==(const InputTransferChanged&, const InputTransferChanged&) = default;
};
struct Notice {
  static constexpr std::string_view kTag = "notice";
  std::string title;
  std::string body;
  friend bool operator==(const Notice&, const Notice&) = default;
};
struct CopyProgress {
  static constexpr std::string_view kTag = "copyProgress";
  std::string name;
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  friend bool operator==(const CopyProgress&, const CopyProgress&) = default;
};
struct Shutdown {
  static constexpr std::string_view kTag = "shutdown";
  friend bool operator==(const Shutdown&, const Shutdown&) = default;
};
struct TopologyUpdated {
  static constexpr std::string_view kTag = "topologyUpdated";
  static constexpr bool kCarriesRecord = true;
  records::TopologyData record;
  friend bool operator==(const TopologyUpdated&, const TopologyUpdated&) = default;
};
struct DaemonLog {
  static constexpr std::string_view kTag = "daemonLog";
  static constexpr bool kCarriesRecord = true;
  records::DaemonLogEntry record;
  friend bool operator==(const DaemonLog&, const DaemonLog&) = default;
};
struct InputPosition {
  static constexpr std::string_view kTag = "inputPosition";
  std::string machine_id;
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const InputPosition&, const InputPosition&) = default;
};
}  // namespace event

using IpcEvent =
    std::variant<event::StatusChanged, event::ConnectionRequest, event::PeerConnected,
                 event::PeerDisconnected, event::ServerDiscovered, event::ServerPausing,
                 event::ServerStopping, event::DisconnectedFromServer, event::ConnectedToServer,
                 event::InputEnabledChanged, event::InputTransferChanged, event::Notice,
                 event::CopyProgress, event::Shutdown, event::TopologyUpdated, event::DaemonLog,
                 event::InputPosition>;

// The tags in declaration order: a tag's position is its integer form.
inline constexpr std::array<std::string_view, 17> kIpcEventTags = {
    "statusChanged",        "connectionRequest",
    "peerConnected",        "peerDisconnected",
    "serverDiscovered",     "serverPausing",
    "serverStopping",       "disconnectedFromServer",
    "connectedToServer",    "inputEnabledChanged",
    "inputTransferChanged", "notice",
    "copyProgress",         "shutdown",
    "topologyUpdated",      "daemonLog",
    "inputPosition"};
static_assert(std::variant_size_v<IpcEvent> == 17);
static_assert(tags_match<IpcEvent>(kIpcEventTags));
static_assert(std::is_same_v<std::variant_alternative_t<0, IpcEvent>, event::StatusChanged>);
static_assert(std::is_same_v<std::variant_alternative_t<8, IpcEvent>, event::ConnectedToServer>);
static_assert(std::is_same_v<std::variant_alternative_t<16, IpcEvent>, event::InputPosition>);

}  // namespace velkaro::ipc::messages

namespace velkaro::ipc::json {

template <>
struct RecordTraits<messages::event::PeerDisconnected> {
  using R = messages::event::PeerDisconnected;
  static constexpr std::string_view kExpected = "struct variant IpcEvent::PeerDisconnected";
  static constexpr auto kFields = std::tuple{required("peer_id", &R::peer_id)};
};

template <>
struct RecordTraits<messages::event::ServerPausing> {
  using R = messages::event::ServerPausing;
  static constexpr std::string_view kExpected = "struct variant IpcEvent::ServerPausing";
  static constexpr auto kFields =
      std::tuple{required("server_id", &R::server_id), required("message", &R::message)};
};

template <>
struct RecordTraits<messages::event::ServerStopping> {
  using R = messages::event::ServerStopping;
  static constexpr std::string_view kExpected = "struct variant IpcEvent::ServerStopping";
  static constexpr auto kFields = std::tuple{required("server_id", &R::server_id)};
};

template <>
struct RecordTraits<messages::event::DisconnectedFromServer> {
  using R = messages::event::DisconnectedFromServer;
  static constexpr std::string_view kExpected = "struct variant IpcEvent::DisconnectedFromServer";
  static constexpr auto kFields =
      std::tuple{required("server_id", &R::server_id), required("reason", &R::reason)};
};

template <>
struct RecordTraits<messages::event::ConnectedToServer> {
  using R = messages::event::ConnectedToServer;
  static constexpr std::string_view kExpected = "struct variant IpcEvent::ConnectedToServer";
  static constexpr auto kFields = std::tuple{required("server", &R::server)};
};

template <>
struct RecordTraits<messages::event::InputEnabledChanged> {
  using R = messages::event::InputEnabledChanged;
  static constexpr std::string_view kExpected = "struct variant IpcEvent::InputEnabledChanged";
  static constexpr auto kFields = std::tuple{required("enabled", &R::enabled)};
};

template <>
struct RecordTraits<messages::event::InputTransferChanged> {
  using R = messages::event::InputTransferChanged;
  static constexpr std::string_view kExpected = "struct variant IpcEvent::InputTransferChanged";
  static constexpr auto kFields = std::tuple{required("transferred", &R::transferred)};
};

template <>
struct RecordTraits<messages::event::Notice> {
  using R = messages::event::Notice;
  static constexpr std::string_view kExpected = "struct variant IpcEvent::Notice";
  static constexpr auto kFields =
      std::tuple{required("title", &R::title), required("body", &R::body)};
};

template <>
struct RecordTraits<messages::event::CopyProgress> {
  using R = messages::event::CopyProgress;
  static constexpr std::string_view kExpected = "struct variant IpcEvent::CopyProgress";
  static constexpr auto kFields =
      std::tuple{defaulted("name", &R::name), required("received", &R::received),
                 required("total", &R::total)};
};

template <>
struct RecordTraits<messages::event::InputPosition> {
  using R = messages::event::InputPosition;
  static constexpr std::string_view kExpected = "struct variant IpcEvent::InputPosition";
  static constexpr auto kFields = std::tuple{required("machine_id", &R::machine_id),
                                             required("x", &R::x), required("y", &R::y)};
};

}  // namespace velkaro::ipc::json
