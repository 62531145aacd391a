#pragma once
// The control service's channels: the event broadcast every daemon component
// publishes on, the request queue the connections fill and the one request
// handler empties, and the status snapshot getStatus is answered from.

#include <cstddef>
#include <memory>
#include <optional>

#include "ipc/messages/ipc_event.hpp"
#include "ipc/messages/ipc_request.hpp"
#include "ipc/messages/ipc_response.hpp"
#include "ipc/records/daemon_status.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/queue.hpp"
#include "runtime/rw_lock.hpp"

namespace velkaro::ipc::server {

inline constexpr std::size_t kEventCapacity = 100;
inline constexpr std::size_t kRequestCapacity = 100;

using EventSender = runtime::BroadcastSender<messages::IpcEvent>;
using EventReceiver = runtime::BroadcastReceiver<messages::IpcEvent>;
// The last status record built; its lock is always taken after the daemon
// state's lock, never before it.
using StatusSnapshot = std::shared_ptr<runtime::RwLock<records::DaemonStatus>>;

// One request on its way to the handler, with the slot its one reply goes
// into. A handler that drops the slot unanswered is reported to the client.
struct IpcRequestEnvelope {
  messages::IpcRequest request;
  runtime::OneshotSender<messages::IpcResponse> reply;
};

using RequestSender = runtime::Sender<IpcRequestEnvelope>;
using RequestReceiver = runtime::Receiver<IpcRequestEnvelope>;

struct IpcServer {
  EventSender events;
  RequestSender requests;
  StatusSnapshot snapshot;
  // Taken out once by the start-up for the request handler.
  std::optional<RequestReceiver> request_receiver;
};

// New channels and a snapshot holding the default status. No event receiver
// exists until a connection subscribes.
IpcServer new_ipc_server();

}  // namespace velkaro::ipc::server
