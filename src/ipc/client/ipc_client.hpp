#pragma once
// The desktop program's long-lived control client: one authenticated
// connection to the daemon, a writer task that sends the queued requests
// and a reader task that hands each response to the oldest waiting request
// and queues the events for the event pump.
//
// Requests carry no identifier: a response belongs to the request written
// first and not yet answered. That is sound only while the daemon answers
// in order and the caller keeps at most one request outstanding, or gives
// up the whole client when it stops waiting (see ui/control/).
//
// The handle is cheap to copy; copies share the connection. When the last
// copy is gone the request queue closes, the writer ends, closes the
// connection, and the reader ends with it.

#include <atomic>
#include <memory>

#include <asio/awaitable.hpp>

#include "ipc/client/control_connection.hpp"
#include "ipc/messages/ipc_message.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/queue.hpp"
#include "runtime/result.hpp"
#include "runtime/rw_lock.hpp"

namespace velkaro::ipc::client {

// Room for this many queued requests and this many undrained events.
inline constexpr std::size_t kIpcClientQueueSize = 100;

// One request on its way to the writer, with the slot its response goes to.
struct QueuedRequest {
  messages::IpcRequest request;
  runtime::OneshotSender<messages::IpcResponse> reply;
};

using IpcEventQueue = runtime::AsyncMutex<runtime::Receiver<messages::IpcEvent>>;

class IpcClient {
 public:
  // A handle to no connection: never connected, every request fails.
  IpcClient() : connected_(std::make_shared<std::atomic<bool>>(false)) {}
  IpcClient(runtime::Sender<QueuedRequest> requests, std::shared_ptr<IpcEventQueue> events,
            std::shared_ptr<std::atomic<bool>> connected)
      : requests_(std::move(requests)),
        events_(std::move(events)),
        connected_(std::move(connected)) {}

  runtime::Sender<QueuedRequest>& requests() { return requests_; }
  // The daemon's events in arrival order; the event pump takes the lock for
  // each item it removes.
  const std::shared_ptr<IpcEventQueue>& events() const { return events_; }
  // True from the connect until the writer ends (a write failed, or every
  // handle is gone). A daemon that closed its side is not noticed here
  // until the next write.
  bool connected() const { return connected_->load(std::memory_order_acquire); }

 private:
  runtime::Sender<QueuedRequest> requests_;
  std::shared_ptr<IpcEventQueue> events_;
  std::shared_ptr<std::atomic<bool>> connected_;
};

// Opens the connection, checks that the listener belongs to this user,
// authenticates and starts both tasks on the caller's executor. No time
// limit of its own: callers bound it. Fails with the system's reason when
// nothing (of this user) listens, "No IPC token from the daemon: <reason>"
// when the token file cannot be read, or the write's reason.
asio::awaitable<Result<IpcClient>> ipc_client_connect(ControlConnectOptions options = {});

// Sends `request` and waits for its response. Fails with "The background
// service isn't running." when the writer has ended and with "The background
// service didn't answer." when the connection ends without an answer.
asio::awaitable<Result<messages::IpcResponse>> ipc_request(IpcClient& client,
                                                           messages::IpcRequest request);

// getStatus: the status record; the daemon's text for an `error` answer,
// "The background service gave an unexpected answer." for any other.
asio::awaitable<Result<records::DaemonStatus>> ipc_status(IpcClient& client);

inline bool client_is_connected(const IpcClient& client) { return client.connected(); }

// The three texts a user sees when the daemon cannot be reached.
inline constexpr const char* kNotRunningText = "The background service isn't running.";
inline constexpr const char* kNoAnswerText = "The background service didn't answer.";
inline constexpr const char* kUnexpectedAnswerText =
    "The background service gave an unexpected answer.";

}  // namespace velkaro::ipc::client
