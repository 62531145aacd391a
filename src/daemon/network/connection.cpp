#include "daemon/network/connection.hpp"

#include <openssl/ssl.h>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "daemon/network/connection_strand.hpp"
#include "daemon/network/deadline.hpp"
#include "daemon/network/network_log.hpp"
#include "daemon/network/version_exchange.hpp"
#include "runtime/run_on.hpp"

namespace velkaro::daemon::network {
namespace {

constexpr std::chrono::seconds kConnectLimit{3};

asio::awaitable<std::error_code> connect_one(asio::ip::tcp::socket& socket,
                                             asio::ip::tcp::endpoint endpoint) {
  std::error_code ec;
  co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
  co_return ec;
}

// The version handshake and TLS; under the admission limit.
asio::awaitable<Result<void>> handshake_and_tls(TlsStream& stream) {
  auto versions = co_await client_version_handshake(stream.next_layer());
  if (!versions) co_return versions;
  SSL_set_tlsext_host_name(stream.native_handle(), "velkaro");
  std::error_code ec;
  co_await stream.async_handshake(asio::ssl::stream_base::client,
                                  asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(ec.message());
  co_return Result<void>{};
}

// Runs on the new connection's strand, which becomes the stream's executor.
asio::awaitable<Result<ServerConnection>> connect_on_strand(
    std::vector<asio::ip::tcp::endpoint> addresses,
    std::shared_ptr<const security::LocalIdentity> identity, runtime::Clock& clock) {
  auto ex = co_await asio::this_coro::executor;
  auto stream = std::make_unique<TlsStream>(ex, *identity->client_tls);
  std::string last_error;
  bool connected = false;
  for (std::size_t i = 0; i < addresses.size() && !connected; ++i) {
    auto& socket = stream->next_layer();
    std::error_code ignored;
    socket.close(ignored);
    const bool last = i + 1 == addresses.size();
    if (last) {
      const std::error_code ec = co_await connect_one(socket, addresses[i]);
      if (ec) last_error = ec.message();
      connected = !ec;
    } else {
      auto ec =
          co_await within(clock, clock.now() + kConnectLimit, connect_one(socket, addresses[i]));
      if (!ec) {
        last_error = fmt::format("{} did not answer", socket_address_text(addresses[i]));
      } else if (*ec) {
        last_error = ec->message();
      } else {
        connected = true;
      }
    }
    if (!connected)
      connection_log().debug("Connecting to {} failed: {}", socket_address_text(addresses[i]),
                             last_error);
  }
  if (!connected) co_return fail(last_error);

  auto& socket = stream->next_layer();
  ServerConnection conn;
  std::error_code ec;
  conn.server_address = socket.remote_endpoint(ec);
  if (ec) co_return fail(ec.message());
  socket.set_option(asio::ip::tcp::no_delay(true), ec);
  if (ec) co_return fail(ec.message());
  enable_tcp_keepalive(socket);

  auto done = co_await within(clock, clock.now() + kAdmissionLimit, handshake_and_tls(*stream));
  if (!done) co_return fail("The server did not answer the handshake");
  if (!*done) co_return std::unexpected(std::move(done->error()));

  auto fingerprint = security::peer_fingerprint(stream->native_handle());
  if (!fingerprint) co_return std::unexpected(std::move(fingerprint.error()));
  conn.server_fingerprint = std::move(*fingerprint);
  conn.encryption = security::describe_encryption(stream->native_handle());
  conn.stream = std::move(stream);
  co_return conn;
}

}  // namespace

asio::awaitable<Result<ServerConnection>> connect_to_server(
    std::vector<asio::ip::tcp::endpoint> addresses,
    std::shared_ptr<const security::LocalIdentity> identity, runtime::Clock& clock) {
  if (addresses.empty()) co_return fail("The server has no address to connect to");
  if (!identity) co_return fail("this machine has no key");
  auto strand = new_connection_strand(co_await asio::this_coro::executor);
  co_return co_await runtime::run_on(
      strand, connect_on_strand(std::move(addresses), std::move(identity), clock));
}

}  // namespace velkaro::daemon::network
