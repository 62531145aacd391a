#pragma once
// Stand-ins for what later parts of the daemon provide: the topology store,
// the machine identity, offered copies, displays, peer messages, the control
// service's event and request types. Each is the smallest form the start-up,
// the shared state and the status builder need; the real types replace them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/protocol/peer_records.hpp"
#include "daemon/security/identity.hpp"
#include "ipc/messages/ipc_event.hpp"
#include "ipc/records/log_entry.hpp"
#include "ipc/records/topology_records.hpp"

namespace velkaro::daemon {

// The working topology: the layout as exported, the active machine (0 is
// this machine) and the cursor position in layout coordinates.
struct TopologyStore {
  std::filesystem::path toml_path;
  ipc::records::TopologyData layout;
  std::uint64_t active_machine = 0;
  std::int32_t cursor_x = 0;
  std::int32_t cursor_y = 0;
};

using LocalIdentity = security::LocalIdentity;

struct LocalOffer {
  std::string id;
};

struct PlatformMonitor {
  std::string id;
  friend bool operator==(const PlatformMonitor&, const PlatformMonitor&) = default;
};

struct PortalSegment {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PortalSegment&, const PortalSegment&) = default;
};

// A message of the peer protocol, as queued for every link of a role.
struct PeerMessage {
  std::string kind;
};

// A running task that can be aborted.
struct TaskHandle {
  std::shared_ptr<void> task;
};

// The control service's events, as every connection writes them.
using IpcEvent = ipc::messages::IpcEvent;

}  // namespace velkaro::daemon

namespace velkaro::daemon {

// The peer protocol's records the client, the topology export and the
// clipboard reader hand to the routines of peer_routines.hpp.
using WelcomeMessage = core::protocol::WelcomeMessage;

// Defined with connect_to_server (daemon/network/connection.hpp).
namespace network {
struct ServerConnection;
}
using ServerConnection = network::ServerConnection;

struct TopologySnapshotMonitor {
  std::string id;
  std::string name;
  std::string machine_id;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
  bool is_primary = false;
  std::optional<bool> absent;
};

struct TopologySnapshotMachine {
  std::string id;
  std::string name;
  bool is_local = false;
  std::string status;
  std::optional<bool> input_enabled;
  std::vector<TopologySnapshotMonitor> monitors;
};

// One entry of a walked copy: its name as the receiver sees it, its path
// here, and its size when it is a file.
struct CopiedEntry {
  std::string name;
  std::filesystem::path local_path;
  std::optional<std::uint64_t> size;
};

struct ClipboardFile {
  std::string path;
  std::optional<std::uint64_t> size;
  std::optional<std::string> content;
  friend bool operator==(const ClipboardFile&, const ClipboardFile&) = default;
};

}  // namespace velkaro::daemon
