#include "probe_daemon_control.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "ipc/client/control_connection.hpp"
#include "ipc/endpoint/ipc_endpoint.hpp"
#include "ui/updates/policy_actions.hpp"

extern char** environ;

namespace velkaro::tools {

namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
namespace messages = ipc::messages;

asio::awaitable<void> pause(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

// One try: connect, authenticate, ping, and read the answer.
asio::awaitable<bool> ProbeDaemonControl::answers_once() {
  // Named first: g++ 12 destroys a default argument made inside the
  // co_await twice.
  ipc::client::ControlConnectOptions options;
  auto connection = co_await ipc::client::ControlConnection::open(std::move(options));
  if (!connection) co_return false;
  const messages::IpcRequest ping{messages::request::Ping{}};
  if (!co_await connection->send_request(ping)) co_return false;
  for (;;) {
    auto message = co_await connection->read_message();
    if (!message || !*message) co_return false;
    if (std::holds_alternative<messages::Response>(**message)) co_return true;
  }
}

asio::awaitable<bool> ProbeDaemonControl::answers_within(std::chrono::milliseconds limit) {
  auto outcome = co_await (answers_once() || pause(limit));
  co_return outcome.index() == 0 && std::get<0>(outcome);
}

asio::awaitable<bool> ProbeDaemonControl::port_refuses() {
  asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
  const auto address = ipc::split_ipc_address(ipc::kIpcAddress);
  const asio::ip::tcp::endpoint port(asio::ip::make_address(address->host),
                                     static_cast<unsigned short>(std::stoi(address->port)));
  auto [ec] =
      co_await socket.async_connect(port, asio::experimental::as_tuple(asio::use_awaitable));
  co_return ec == asio::error::connection_refused;
}

asio::awaitable<void> ProbeDaemonControl::ask_to_shut_down() {
  // Named first: g++ 12 destroys a default argument made inside the
  // co_await twice.
  ipc::client::ControlConnectOptions options;
  auto connection = co_await ipc::client::ControlConnection::open(std::move(options));
  if (!connection) co_return;
  const messages::IpcRequest shutdown{messages::request::Shutdown{}};
  if (!co_await connection->send_request(shutdown)) co_return;
  (void)co_await connection->read_message();
}

asio::awaitable<void> ProbeDaemonControl::shut_down_within(std::chrono::milliseconds limit) {
  (void)co_await (ask_to_shut_down() || pause(limit));
}

asio::awaitable<Result<void>> ProbeDaemonControl::ensure_daemon() {
  if (auto refused = ui::updates::withdrawn_error(&updates_)) co_return fail(*refused);
  if (co_await answers_within(1s)) co_return Result<void>{};
  if (program_.empty()) co_return fail("no daemon program to start");
  {
    std::lock_guard lock(child_mutex_);
    const std::string path = program_.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    if (const int err = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
        err != 0) {
      co_return fail("Failed to start the background service: " +
                     std::error_code(err, std::generic_category()).message());
    }
    child_ = pid;
    // Tests end the daemon by this number when they are done with it.
    std::fprintf(stderr, "update-probe: started %s as process %d\n", path.c_str(),
                 static_cast<int>(pid));
  }
  // Up to 30 s, a try every 0.25 s.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (co_await answers_within(1s)) co_return Result<void>{};
    co_await pause(250ms);
  }
  co_return fail("The background service did not answer within 30 seconds");
}

asio::awaitable<void> ProbeDaemonControl::stop_daemon_for_update() {
  co_await shut_down_within(2s);
  // Until the control port refuses, every 200 ms, at most 5 s.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline && !co_await port_refuses()) {
    co_await pause(200ms);
  }
  std::lock_guard lock(child_mutex_);
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }
}

}  // namespace velkaro::tools
