#include "daemon/service/server_listener.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "daemon/clipboard/server_clipboard.hpp"
#include "daemon/clipboard/server_clipboard_task.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/network/version_exchange.hpp"
#include "daemon/service/peer_port.hpp"
#include "daemon/service/server_input.hpp"
#include "daemon/service_log.hpp"
#include "daemon/status.hpp"
#include "daemon/topology/topology_broadcast.hpp"
#include "runtime/logging.hpp"
#include "runtime/queue.hpp"
#include "runtime/select.hpp"
#include "runtime/task_set.hpp"

namespace velkaro::daemon::service {

using asio::ip::tcp;
namespace net = network;

namespace {

constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// How long the tear-down waits for aborted sessions to let go of their
// connections.
constexpr auto kSessionsEndWait = std::chrono::seconds(1);

struct Accepted {
  std::error_code error;
  std::unique_ptr<tcp::socket> socket;
};

// Accepts connections, each onto a strand of its own, and hands them over
// one at a time. After a failed accept it pauses, so that a lasting fault
// (no file descriptors left) does not spin.
asio::awaitable<void> accept_connections(std::shared_ptr<tcp::acceptor> acceptor,
                                         runtime::Sender<Accepted> out) {
  for (;;) {
    auto socket =
        std::make_unique<tcp::socket>(net::new_connection_strand(acceptor->get_executor()));
    std::error_code ec;
    co_await acceptor->async_accept(*socket, asio::redirect_error(asio::use_awaitable, ec));
    // Named first: g++ 12 may destroy an aggregate temporary inside a
    // co_await expression twice.
    Accepted item{ec, std::move(socket)};
    if (!co_await out.send(std::move(item))) co_return;
    if (ec) co_await runtime::system_clock().sleep_for(kAcceptPause);
  }
}

// Tasks of this run (the sessions, the role's own tasks); aborting is the
// only way they end early.
class SessionSet {
 public:
  void add(runtime::TaskHandle task) { tasks_.push_back(std::move(task)); }
  void drop_finished() {
    std::erase_if(tasks_, [](const runtime::TaskHandle& t) { return t.is_finished(); });
  }
  // Aborts every task and waits a moment for them to end.
  asio::awaitable<void> abort_all() {
    for (const auto& t : tasks_) t.abort();
    auto& clock = runtime::system_clock();
    const auto until = clock.now() + kSessionsEndWait;
    for (const auto& t : tasks_) {
      while (!t.is_finished() && clock.now() < until) {
        co_await clock.sleep_for(std::chrono::milliseconds(5));
      }
    }
    tasks_.clear();
  }
  ~SessionSet() {
    for (const auto& t : tasks_) t.abort();
  }

 private:
  std::vector<runtime::TaskHandle> tasks_;
};

}  // namespace

asio::awaitable<void> server_session_task(ServerSessionInputs inputs) {
  auto served = co_await serve_client(std::move(inputs));
  if (!served) service_log().error("Client handler error: {}", served.error().text());
}

asio::awaitable<Result<void>> run_server_listener(ServerListenerStart start) {
  return run_server_listener_with_input(std::move(start), forward::InputFactories{});
}

asio::awaitable<Result<void>> run_server_listener_with_input(ServerListenerStart start,
                                                             forward::InputFactories factories) {
  const auto ex = co_await asio::this_coro::executor;
  auto& c = start.context;
  auto acceptor = std::make_shared<tcp::acceptor>(ex);
  if (auto ec = open_peer_port(*acceptor, start.port, true, start.loopback_only))
    co_return fail(ec.message());
  std::error_code ec;
  const auto endpoint = acceptor->local_endpoint(ec);
  const std::uint16_t port = ec ? start.port : endpoint.port();

  service_log().info("Server listening on port {}", port);
  co_await push_daemon_log(c.state, c.events, "info", "Server",
                           "Listening on 0.0.0.0:" + std::to_string(port));
  // No structured bindings in this coroutine: g++ 12 destroys their hidden
  // object wrongly at the end of the frame.
  auto disconnects = runtime::unbounded_queue<std::string>();
  {
    auto guard = co_await c.state->write();
    guard->listening_port = port;
    guard->disconnect_sender = std::move(disconnects.first);
    co_await store_status(c.snapshot, build_daemon_status(*guard));
  }
  auto clients = network::new_client_table();
  auto share = clipboard::new_clipboard_share(clients);
  auto clipboard_queue = runtime::unbounded_queue<clipboard::ServerClipboardEvent>();
  auto clipboard_sender = std::move(clipboard_queue.first);

  // The role's own tasks each get a strand of their own; they end with the
  // listener, however it ends.
  const auto own_strand = [&ex] { return net::new_connection_strand(ex); };
  SessionSet role_tasks;
  role_tasks.add(
      runtime::spawn_task(own_strand(),
                          clipboard::server_clipboard_task(
                              c.state, clients, share, std::move(clipboard_queue.second), c.events),
                          "server clipboard"));
  role_tasks.add(runtime::spawn_task(
      own_strand(),
      topology::run_topology_broadcast(start.stop, std::move(start.role_messages),
                                       std::move(disconnects.second), clients),
      "topology broadcast"));
  // Named first: g++ 12 may destroy a braced temporary inside a co_await
  // expression twice.
  ServerInputStart input_start{c.state,          c.events,   c.snapshot,          clients,
                               clipboard_sender, start.stop, std::move(factories)};
  auto input = co_await start_server_input(std::move(input_start));

  auto accepted_queue = runtime::bounded_queue<Accepted>(1);
  auto& accepted = accepted_queue.second;
  auto accepting = runtime::spawn_task(
      own_strand(), accept_connections(acceptor, std::move(accepted_queue.first)), "accept");
  // A listener that is aborted (as the daemon's shutdown aborts its tasks)
  // never reaches its tear-down, and nobody sends the stop signal the
  // routing task waits for: without this, the accept task would go on
  // holding the port and the routing task the capture until the process
  // ends. By the end of a tear-down both are already let go of.
  struct AbortedListener {
    const runtime::TaskHandle& accepting;
    const ServerInput& input;
    ~AbortedListener() {
      accepting.abort();
      if (input.routing) input.routing->abort();
    }
  } aborted_listener{accepting, input};
  SessionSet sessions;
  for (;;) {
    auto stop = runtime::on_changed(start.stop);
    auto next = runtime::on_receive(accepted);
    if (co_await runtime::select(runtime::SelectOrder::kRandomStart, stop, next) == 0) {
      service_log().info("Server listener received shutdown");
      break;
    }
    sessions.drop_finished();
    if (!next.value) {
      // The accept task is gone; without it nothing more comes.
      service_log().error("Accept error: {}", "the listening socket stopped accepting");
      co_await start.stop.changed();
      break;
    }
    if (next.value->error) {
      service_log().error("Accept error: {}", next.value->error.message());
      continue;
    }
    auto socket = std::move(next.value->socket);
    std::error_code peer_error;
    const auto peer = socket->remote_endpoint(peer_error);
    if (peer_error) {
      service_log().error("Accept error: {}", peer_error.message());
      continue;
    }
    const auto address = net::socket_address_text(peer);
    service_log().info("New connection from: {}", address);
    co_await push_daemon_log(c.state, c.events, "info", "Network",
                             "Incoming TCP connection from " + address);
    auto session_ex = socket->get_executor();
    sessions.add(runtime::spawn_task(
        session_ex,
        server_session_task(ServerSessionInputs{std::move(socket), peer, c.state, c.events,
                                                c.snapshot, clipboard_sender, share}),
        "server session"));
  }

  co_await sessions.abort_all();
  {
    auto table = co_await clients->lock();
    table->clear();
  }
  accepting.abort();
  co_await accepting.join();
  // The routing task watches the same stop signal and ends the capture
  // itself; the listener only lets go of it.
  input = ServerInput{};
  co_await role_tasks.abort_all();
  acceptor->close(ec);
  co_return Result<void>{};
}

}  // namespace velkaro::daemon::service
