// Two daemons in two network namespaces joined by a veth pair: the time a
// folder of 200 MiB takes from the server's clipboard into the client's
// cache folder, against a plain TLS 1.3 stream of the same bytes over the
// same veth in the same run. Without arguments it runs copy_veth.sh, which
// sets up the machines and prints
//   copy {s} s    (each round: "Receiving" to "Pasteable here" on the client)
//   stream {s} s  (each round: connect, handshake and the bytes)
//   copy/stream best {ratio} median {ratio}
// The script calls the program again for the two ends of the stream:
//   copy_veth serve <address> <port> <bytes>   listens, sends <bytes>, ends
//   copy_veth fetch <address> <port> <bytes>   prints "stream {s} s"
// Needs root (namespaces and a veth pair); says so and ends otherwise.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "../support/tls_pair.hpp"
#include "daemon/network/connection.hpp"
#include "daemon/network/connection_strand.hpp"
#include "runtime/runtime.hpp"

namespace {

namespace net = velkaro::daemon::network;
namespace vb = velkaro::bench;
using asio::ip::tcp;

asio::awaitable<void> serve(tcp::endpoint at, std::uint64_t bytes,
                            std::shared_ptr<const velkaro::daemon::security::LocalIdentity> id) {
  auto ex = co_await asio::this_coro::executor;
  tcp::acceptor acceptor(ex, at);
  std::printf("LISTENING\n");
  std::fflush(stdout);
  net::TlsStream stream(net::new_connection_strand(ex), *id->server_tls);
  co_await net::on_connection_strand(stream, velkaro::testing::accept_tls_end(acceptor, stream));
  co_await net::on_connection_strand(stream, vb::write_from_memory(stream, bytes));
  std::error_code ignored;
  stream.lowest_layer().shutdown(tcp::socket::shutdown_send, ignored);
  // The last bytes leave before the socket goes.
  std::vector<std::uint8_t> drain(64);
  co_await stream.next_layer().async_read_some(asio::buffer(drain),
                                               asio::redirect_error(asio::use_awaitable, ignored));
}

asio::awaitable<std::uint64_t> fetch(
    tcp::endpoint to, std::uint64_t bytes,
    std::shared_ptr<const velkaro::daemon::security::LocalIdentity> id) {
  auto ex = co_await asio::this_coro::executor;
  net::TlsStream stream(net::new_connection_strand(ex), *id->client_tls);
  co_await net::on_connection_strand(stream, velkaro::testing::connect_tls_end(to, stream));
  co_return co_await net::on_connection_strand(stream, vb::read_and_drop(stream, bytes));
}

int stream_end(std::string_view role, const char* address, const char* port, const char* bytes) {
  const tcp::endpoint at(asio::ip::make_address(address),
                         static_cast<std::uint16_t>(std::strtoul(port, nullptr, 10)));
  const std::uint64_t length = std::strtoull(bytes, nullptr, 10);
  velkaro::runtime::Runtime rt(2);
  if (role == "serve") {
    auto id = vb::make_identity("stream-server");
    rt.block_on(serve(at, length, id));
    return 0;
  }
  auto id = vb::make_identity("stream-client");
  const auto start = vb::Clock::now();
  const auto got = rt.block_on(fetch(at, length, id));
  const double took = vb::seconds_since(start);
  if (got != length) {
    std::fprintf(stderr, "copy_veth: the stream gave %llu of %llu bytes\n",
                 static_cast<unsigned long long>(got), static_cast<unsigned long long>(length));
    return 1;
  }
  std::printf("stream %.3f s\n", took);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view role = argc == 5 ? argv[1] : "";
  if (role == "serve" || role == "fetch") {
    try {
      return stream_end(role, argv[2], argv[3], argv[4]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "copy_veth %s: %s\n", argv[1], e.what());
      return 1;
    }
  }
  // Arguments of the Google benchmarks, which scripts/bench passes to every
  // program, are ignored.
  ::execl("/bin/bash", "bash", VELKARO_COPY_VETH_SCRIPT, VELKARO_DAEMON, VELKARO_CTL, argv[0],
          static_cast<char*>(nullptr));
  std::perror("copy_veth: cannot run its script");
  return 1;
}
