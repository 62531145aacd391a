#pragma once

// The server role's table of registered client machines: what the routing,
// the topology broadcaster, the clipboard sender and the file relay need to
// reach each client. Sessions add an entry when they register a client and
// remove it when the client leaves.

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/ids.hpp"
#include "daemon/network/peer_link.hpp"
#include "runtime/rw_lock.hpp"

namespace velkaro::daemon::network {

struct ClientEntry {
  std::string peer_id;  // the id of its ConnectedPeer
  std::string machine_name;
  std::string fingerprint;
  PeerLink link;
  bool answers_pings = false;
  std::shared_ptr<std::atomic<bool>> pointer_held = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> pointer_kept = std::make_shared<std::atomic<bool>>(false);
};

// At most one entry per machine.
using ClientMap = std::unordered_map<core::MachineId, ClientEntry>;
using ClientTable = std::shared_ptr<runtime::AsyncMutex<ClientMap>>;

inline ClientTable new_client_table() { return std::make_shared<runtime::AsyncMutex<ClientMap>>(); }

}  // namespace velkaro::daemon::network
