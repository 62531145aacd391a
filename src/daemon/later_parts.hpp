#pragma once
// Stand-ins for what later parts of the daemon provide: the machine
// identity, offered copies, the control service's event and request types. Each is the smallest
// form the start-up, the shared state and the status builder need; the real types replace them.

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
#include "runtime/task_set.hpp"

namespace velkaro::daemon {

using LocalIdentity = security::LocalIdentity;

struct LocalOffer {
  std::string id;
};

// A running task that can be aborted.
using TaskHandle = runtime::TaskHandle;

// The control service's events, as every connection writes them.
using IpcEvent = ipc::messages::IpcEvent;

}  // namespace velkaro::daemon

namespace velkaro::daemon {

// The peer protocol's records the client and the clipboard reader hand to
// the routines of peer_routines.hpp.
using WelcomeMessage = core::protocol::WelcomeMessage;

// Defined with connect_to_server (daemon/network/connection.hpp).
namespace network {
struct ServerConnection;
}
using ServerConnection = network::ServerConnection;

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
