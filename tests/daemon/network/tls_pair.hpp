#pragma once

// Two ends of one TLS 1.3 connection over real loopback TCP, each with a
// fresh identity of its own, on the test's io_context or runtime.

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <memory>
#include <string>

#include "async_test.hpp"
#include "daemon/network/connection.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/network/version_exchange.hpp"
#include "daemon/security/identity.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::testing {

inline std::shared_ptr<const daemon::security::LocalIdentity> fresh_identity(
    const std::string& name) {
  auto files = daemon::security::make_identity_files(name);
  EXPECT_TRUE(files);
  auto identity = daemon::security::identity_from_der(files->certificate, files->key);
  EXPECT_TRUE(identity);
  return *identity;
}

struct TlsPair {
  std::shared_ptr<const daemon::security::LocalIdentity> server_identity;
  std::shared_ptr<const daemon::security::LocalIdentity> client_identity;
  std::unique_ptr<daemon::network::TlsStream> server;
  std::unique_ptr<daemon::network::TlsStream> client;
  std::string client_address;  // as the server names it
};

inline TlsPair make_tls_pair(asio::io_context& io) {
  using asio::ip::tcp;
  TlsPair pair;
  pair.server_identity = fresh_identity("server");
  pair.client_identity = fresh_identity("client");
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  pair.server = std::make_unique<daemon::network::TlsStream>(io, *pair.server_identity->server_tls);
  pair.client = std::make_unique<daemon::network::TlsStream>(io, *pair.client_identity->client_tls);
  auto serve = [&]() -> asio::awaitable<void> {
    co_await acceptor.async_accept(pair.server->next_layer(), asio::use_awaitable);
    co_await pair.server->async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
  };
  auto served = asio::co_spawn(io, serve(), asio::use_future);
  auto connect = [&]() -> asio::awaitable<void> {
    co_await pair.client->next_layer().async_connect(acceptor.local_endpoint(),
                                                     asio::use_awaitable);
    co_await pair.client->async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
  };
  run_to_end(io, connect());
  io.restart();
  while (served.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io.run_one();
  served.get();
  pair.client_address =
      daemon::network::socket_address_text(pair.server->next_layer().remote_endpoint());
  return pair;
}

// The same on a multi-threaded runtime: each end on a connection strand of
// its own, as the daemon makes them, with the handshakes run there.
inline TlsPair make_tls_pair(runtime::Runtime& rt) {
  using asio::ip::tcp;
  using daemon::network::new_connection_strand;
  TlsPair pair;
  pair.server_identity = fresh_identity("server");
  pair.client_identity = fresh_identity("client");
  tcp::acceptor acceptor(rt.io(), {asio::ip::address_v4::loopback(), 0});
  pair.server = std::make_unique<daemon::network::TlsStream>(new_connection_strand(rt.executor()),
                                                             *pair.server_identity->server_tls);
  pair.client = std::make_unique<daemon::network::TlsStream>(new_connection_strand(rt.executor()),
                                                             *pair.client_identity->client_tls);
  auto serve = [&]() -> asio::awaitable<void> {
    co_await acceptor.async_accept(pair.server->next_layer(), asio::use_awaitable);
    co_await pair.server->async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
  };
  auto connect = [&]() -> asio::awaitable<void> {
    co_await pair.client->next_layer().async_connect(acceptor.local_endpoint(),
                                                     asio::use_awaitable);
    co_await pair.client->async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
  };
  auto served = asio::co_spawn(pair.server->get_executor(), serve(), asio::use_future);
  auto connected = asio::co_spawn(pair.client->get_executor(), connect(), asio::use_future);
  if (served.wait_for(std::chrono::seconds(10)) != std::future_status::ready ||
      connected.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the TLS handshake did not finish in time";
    throw std::runtime_error("TLS handshake did not finish in time");
  }
  served.get();
  connected.get();
  pair.client_address =
      daemon::network::socket_address_text(pair.server->next_layer().remote_endpoint());
  return pair;
}

}  // namespace velkaro::testing
