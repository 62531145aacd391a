#pragma once

// Two ends of one TLS connection over loopback TCP, each on a connection
// strand of its own with its handshake run there, as the daemon makes them.
// Free of GoogleTest, so that the benchmarks can open their connections the
// same way.

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>

#include "daemon/network/connection.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/security/identity.hpp"

namespace velkaro::testing {

struct TlsEnds {
  std::unique_ptr<daemon::network::TlsStream> client;
  std::shared_ptr<daemon::network::TlsStream> server;
};

// Whether the ends turn Nagle's algorithm off once connected.
enum class NoDelay { off, on };

inline asio::awaitable<void> accept_tls_end(asio::ip::tcp::acceptor& acceptor,
                                            daemon::network::TlsStream& s,
                                            NoDelay no_delay = NoDelay::off) {
  co_await acceptor.async_accept(s.next_layer(), asio::use_awaitable);
  if (no_delay == NoDelay::on) s.next_layer().set_option(asio::ip::tcp::no_delay(true));
  co_await s.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
}

inline asio::awaitable<void> connect_tls_end(asio::ip::tcp::endpoint to,
                                             daemon::network::TlsStream& s,
                                             NoDelay no_delay = NoDelay::off) {
  co_await s.next_layer().async_connect(to, asio::use_awaitable);
  if (no_delay == NoDelay::on) s.next_layer().set_option(asio::ip::tcp::no_delay(true));
  co_await s.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
}

inline asio::awaitable<TlsEnds> connect_tls_ends(asio::any_io_executor ex,
                                                 const daemon::security::LocalIdentity& server,
                                                 const daemon::security::LocalIdentity& client,
                                                 NoDelay no_delay = NoDelay::off) {
  using namespace asio::experimental::awaitable_operators;
  namespace net = daemon::network;
  asio::ip::tcp::acceptor acceptor(ex, {asio::ip::address_v4::loopback(), 0});
  TlsEnds ends{
      std::make_unique<net::TlsStream>(net::new_connection_strand(ex), *client.client_tls),
      std::make_shared<net::TlsStream>(net::new_connection_strand(ex), *server.server_tls)};
  co_await (
      net::on_connection_strand(*ends.server, accept_tls_end(acceptor, *ends.server, no_delay)) &&
      net::on_connection_strand(
          *ends.client, connect_tls_end(acceptor.local_endpoint(), *ends.client, no_delay)));
  co_return ends;
}

}  // namespace velkaro::testing
