#include "ipc/client/ipc_client.hpp"

#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <variant>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include "ipc/client/client_log.hpp"

namespace velkaro::ipc::client {

namespace {

using messages::IpcEvent;
using messages::IpcResponse;

// What the writer and the reader of one connection share. Both run on one
// strand, so the connection's read and write never run at the same time
// and the reader's stop signal is emitted where the reader waits.
struct Link {
  explicit Link(ControlConnection c) : connection(std::move(c)) {}
  ControlConnection connection;
  // The reply slots of the requests written and not yet answered, oldest
  // first. Held only to append or take one slot, never across a wait.
  std::mutex mu;
  std::deque<runtime::OneshotSender<IpcResponse>> pending;
  asio::cancellation_signal stop_reader;
};

void log_escape(const char* task, std::exception_ptr e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::system_error& error) {
    if (error.code() == asio::error::operation_aborted) return;
    client_log().error("IPC client {} task failed: {}", task, error.what());
  } catch (const std::exception& error) {
    client_log().error("IPC client {} task failed: {}", task, error.what());
  }
}

asio::awaitable<void> ipc_reader_task(std::shared_ptr<Link> link,
                                      runtime::Sender<IpcEvent> events) {
  for (;;) {
    auto read = co_await link->connection.read_message();
    // A read failure (a line over the cap, bytes that are not UTF-8) and the
    // end of the stream end the reader; the writer still holds the slots.
    if (!read || !*read) co_return;
    auto& message = **read;
    if (auto* response = std::get_if<messages::Response>(&message)) {
      runtime::OneshotSender<IpcResponse> slot;
      {
        std::lock_guard lock(link->mu);
        if (link->pending.empty()) continue;  // an answer nobody asked for
        slot = std::move(link->pending.front());
        link->pending.pop_front();
      }
      slot.send(std::move(response->response));  // its requester may have gone
    } else if (auto* event = std::get_if<messages::Event>(&message)) {
      // Waits while the event queue is full: nothing else is read meanwhile,
      // so a slow pump holds the connection back instead of growing a queue.
      IpcEvent queued = std::move(event->event);
      co_await events.send(std::move(queued));
    }
    // `auth` and `request` lines are never sent by a daemon: ignored.
  }
}

asio::awaitable<void> ipc_writer_task(std::shared_ptr<Link> link,
                                      runtime::Receiver<QueuedRequest> requests,
                                      runtime::Sender<IpcEvent> events,
                                      std::shared_ptr<std::atomic<bool>> connected) {
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(ex, ipc_reader_task(link, std::move(events)),
                 asio::bind_cancellation_slot(link->stop_reader.slot(), [](std::exception_ptr e) {
                   log_escape("reader", e);
                 }));
  std::string line;
  for (;;) {
    auto item = co_await requests.receive();
    if (!item) {
      // Every handle is gone: stop the reader, close the connection; the
      // waiting slots go with the link.
      link->stop_reader.emit(asio::cancellation_type::terminal);
      link->connection.close();
      connected->store(false, std::memory_order_release);
      co_return;
    }
    {
      // The slot waits before the line leaves, so an answer always finds it.
      std::lock_guard lock(link->mu);
      link->pending.push_back(std::move(item->reply));
    }
    line.clear();
    line.reserve(128);
    // A named message, not a temporary: g++ 12 destroys some temporaries of
    // a coroutine's full-expression twice.
    const messages::IpcMessage message = messages::Request{std::move(item->request)};
    messages::write_ipc_message(message, line);
    auto written = co_await link->connection.write_line(line);
    if (!written) {
      client_log().debug("IPC connection closed: {}", written.error().text());
      connected->store(false, std::memory_order_release);
      // Requests still queued are dropped unanswered, so their callers learn
      // at once instead of at their limit.
      requests.close();
      while (requests.try_receive()) {
      }
      co_return;
    }
  }
}

}  // namespace

asio::awaitable<Result<IpcClient>> ipc_client_connect(ControlConnectOptions options) {
  auto connection = co_await ControlConnection::open(options);
  if (!connection) co_return std::unexpected(std::move(connection.error()));
  client_log().info("Connected to daemon IPC at {}", options.address);
  auto [request_tx, request_rx] = runtime::bounded_queue<QueuedRequest>(kIpcClientQueueSize);
  auto [event_tx, event_rx] = runtime::bounded_queue<IpcEvent>(kIpcClientQueueSize);
  auto connected = std::make_shared<std::atomic<bool>>(true);
  auto link = std::make_shared<Link>(std::move(*connection));
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  asio::co_spawn(
      strand,
      ipc_writer_task(std::move(link), std::move(request_rx), std::move(event_tx), connected),
      [](std::exception_ptr e) { log_escape("writer", e); });
  co_return IpcClient(std::move(request_tx), std::make_shared<IpcEventQueue>(std::move(event_rx)),
                      std::move(connected));
}

asio::awaitable<Result<messages::IpcResponse>> ipc_request(IpcClient& client,
                                                           messages::IpcRequest request) {
  auto [reply_tx, reply_rx] = runtime::oneshot<IpcResponse>();
  QueuedRequest item{std::move(request), std::move(reply_tx)};
  if (!co_await client.requests().send(std::move(item))) {
    co_return fail(kNotRunningText);
  }
  auto response = co_await reply_rx.receive();
  if (!response) co_return fail(kNoAnswerText);
  co_return std::move(*response);
}

asio::awaitable<Result<records::DaemonStatus>> ipc_status(IpcClient& client) {
  messages::IpcRequest request = messages::request::GetStatus{};
  auto response = co_await ipc_request(client, std::move(request));
  if (!response) co_return std::unexpected(std::move(response.error()));
  if (auto* status = std::get_if<messages::response::Status>(&*response)) {
    co_return std::move(status->record);
  }
  if (auto* error = std::get_if<messages::response::Error>(&*response)) {
    co_return fail(std::move(error->message));
  }
  co_return fail(kUnexpectedAnswerText);
}

}  // namespace velkaro::ipc::client
