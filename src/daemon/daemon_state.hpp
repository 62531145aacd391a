#pragma once
// The one record every long-running task of the daemon shares, behind one
// asynchronous read-write lock.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/platform/platform_monitor.hpp"
#include "core/protocol/message.hpp"
#include "core/topology/portal_segments.hpp"
#include "daemon/files/local_offers.hpp"
#include "daemon/security/identity.hpp"
#include "daemon/settings/settings.hpp"
#include "daemon/settings/topology_store.hpp"
#include "ipc/messages/ipc_event.hpp"
#include "ipc/records/daemon_status.hpp"
#include "ipc/records/log_entry.hpp"
#include "ipc/records/peer_records.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/queue.hpp"
#include "runtime/result.hpp"
#include "runtime/rw_lock.hpp"
#include "runtime/task_set.hpp"
#include "runtime/watch.hpp"

namespace velkaro::daemon {

using MachineId = std::uint64_t;
using DaemonLogRing = std::deque<ipc::records::DaemonLogEntry>;

// Origin: the smallest x and y over the local displays; home: the centre of
// the primary display.
struct ReferencePoint {
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;
  std::int32_t home_x = 0;
  std::int32_t home_y = 0;
};

using files::LocalOffer;
using files::OfferQueue;

struct DaemonState {
  settings::TopologyStore topology;
  std::string machine_name;
  std::optional<std::shared_ptr<const security::LocalIdentity>> identity;
  std::shared_ptr<OfferQueue> offers;
  std::optional<std::string> shown_pairing_code;
  std::optional<std::string> server_key_changed;
  // The fingerprint the server named in `server_key_changed` presented.
  std::optional<std::string> server_key_presented;
  std::optional<ipc::records::DiscoveredServer> connected_server;
  std::vector<ipc::records::ConnectedPeer> connected_peers;
  std::unordered_map<std::string, MachineId> machine_names;
  std::optional<runtime::WatchSender<bool>> server_stop;
  std::optional<runtime::TaskHandle> server_task;
  // The server's input routing task, which the stop request ends with it.
  std::optional<runtime::TaskHandle> input_task;
  std::optional<runtime::TaskHandle> client_task;
  std::optional<runtime::BroadcastSender<core::protocol::Message>> role_sender;
  // The client role's own sender, beside a running server's `role_sender`,
  // and the peer entry its session made for the server.
  std::optional<runtime::BroadcastSender<core::protocol::Message>> client_sender;
  std::optional<std::string> client_peer_id;
  std::optional<runtime::Sender<std::string>> disconnect_sender;
  std::optional<ipc::records::TopologyData> ui_topology;
  std::vector<core::platform::PlatformMonitor> local_displays;
  runtime::WatchSender<std::vector<core::PortalSegment>> portal_segments{{}};
  runtime::WatchSender<settings::Shortcuts> shortcuts{settings::kDefaultShortcuts};
  std::vector<ipc::records::PendingRequest> pending_requests;
  std::deque<std::chrono::steady_clock::time_point> pairing_breaks;
  std::vector<ipc::records::DiscoveredServer> discovered_servers;
  DaemonLogRing log;
  settings::DaemonSettings settings;
  std::optional<ReferencePoint> reference_point;
  std::optional<std::uint16_t> listening_port;
  bool is_server = false;
  bool is_idle = true;
  bool auto_accept = false;
  bool input_enabled = true;
  bool input_here = false;
  bool shown_code_legacy = false;
  bool awaiting_approval = false;
};

using StateLock = runtime::RwLock<DaemonState>;
using SharedState = std::shared_ptr<StateLock>;

// The status snapshot: the latest status record behind its own lock, always
// taken after the state lock, never before it.
using StatusSnapshot = std::shared_ptr<runtime::RwLock<ipc::records::DaemonStatus>>;
using EventSender = runtime::BroadcastSender<ipc::messages::IpcEvent>;

// A state for `machine_name` with default settings. Fails only when the
// configuration folder cannot be determined.
Result<DaemonState> new_daemon_state(std::string machine_name);

inline SharedState share_state(DaemonState state) {
  return std::make_shared<StateLock>(std::move(state));
}

}  // namespace velkaro::daemon
