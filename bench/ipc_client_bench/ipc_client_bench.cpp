// A ping round trip through IpcClient (queue, writer task, reader task,
// one-shot reply) to a loopback responder, against a blocking socket that
// writes and reads the same lines to the same responder, in the same run.
// Both encode the request and decode the answer with the shared codec. The
// client runs on runtimes of 1, 2 and 4 threads: with more than one, every
// hand-over between the caller, the writer and the reader may wake another
// thread, which is most of what the round trip costs on top of the socket.

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>

#include "ipc/client/ipc_client.hpp"
#include "ipc/messages/ipc_message.hpp"
#include "runtime/runtime.hpp"

namespace {

namespace client = velkaro::ipc::client;
namespace msg = velkaro::ipc::messages;
using asio::ip::tcp;

constexpr std::string_view kPong = "{\"kind\":\"response\",\"type\":\"pong\"}\n";

// Answers every line after a connection's first with a pong, on a thread
// per connection.
class Responder {
 public:
  Responder() : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    thread_ = std::thread([this] {
      for (;;) {
        std::error_code ec;
        auto socket = std::make_shared<tcp::socket>(acceptor_.accept(ec));
        if (ec) return;
        serving_.emplace_back([socket] { serve(*socket); });
      }
    });
  }
  ~Responder() {
    std::error_code ec;
    acceptor_.close(ec);
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    thread_.join();
    for (auto& t : serving_) t.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  static void serve(tcp::socket& socket) {
    std::string buffer;
    bool first = true;
    char chunk[4096];
    for (;;) {
      std::error_code ec;
      const auto n = socket.read_some(asio::buffer(chunk), ec);
      if (ec) return;
      std::string out;
      for (std::size_t i = 0; i < n; ++i) {
        if (chunk[i] != '\n') continue;
        if (!std::exchange(first, false)) out.append(kPong);
      }
      if (!out.empty()) asio::write(socket, asio::buffer(out), ec);
      if (ec) return;
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = acceptor_.local_endpoint().port();
  std::thread thread_;
  std::vector<std::thread> serving_;
};

struct TokenFile {
  TokenFile() {
    path = std::filesystem::temp_directory_path() /
           ("velkaro-bench-token-" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary) << std::string(64, 'b');
    ::chmod(path.c_str(), 0600);
  }
  ~TokenFile() { std::filesystem::remove(path); }
  std::filesystem::path path;
};

Responder& responder() {
  static Responder r;
  return r;
}
TokenFile& token_file() {
  static TokenFile t;
  return t;
}

void BM_IpcClientPing(benchmark::State& state) {
  velkaro::runtime::Runtime runtime(static_cast<unsigned>(state.range(0)));
  client::ControlConnectOptions options;
  options.address = "127.0.0.1:" + std::to_string(responder().port());
  options.token_path = token_file().path;
  auto connected = runtime.block_on(client::ipc_client_connect(options));
  if (!connected) {
    state.SkipWithError(connected.error().text().c_str());
    return;
  }
  auto ipc = std::move(*connected);
  const bool ok = runtime.block_on([&]() -> asio::awaitable<bool> {
    while (state.KeepRunning()) {
      msg::IpcRequest ping = msg::request::Ping{};
      auto answer = co_await client::ipc_request(ipc, std::move(ping));
      if (!answer || !std::holds_alternative<msg::response::Pong>(*answer)) co_return false;
    }
    co_return true;
  }());
  if (!ok) state.SkipWithError("a ping was not answered with pong");
}
BENCHMARK(BM_IpcClientPing)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();

void BM_BlockingSocketPing(benchmark::State& state) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), responder().port()});
  socket.set_option(tcp::no_delay(true));
  asio::write(socket, asio::buffer(msg::write_ipc_message(msg::Auth{std::string(64, 'b')}) + "\n"));
  std::string buffer;
  for (auto _ : state) {
    const msg::IpcMessage ping = msg::Request{msg::request::Ping{}};
    std::string line;
    line.reserve(128);
    msg::write_ipc_message(ping, line);
    line.push_back('\n');
    asio::write(socket, asio::buffer(line));
    const auto n = asio::read_until(socket, asio::dynamic_buffer(buffer), '\n');
    auto answer = msg::read_ipc_message(std::string_view(buffer).substr(0, n - 1));
    buffer.erase(0, n);
    if (!answer || !std::holds_alternative<msg::Response>(*answer)) {
      state.SkipWithError("a ping was not answered");
      return;
    }
  }
}
BENCHMARK(BM_BlockingSocketPing)->UseRealTime();

}  // namespace
