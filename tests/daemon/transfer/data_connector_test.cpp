#include "daemon/transfer/data_connector.hpp"

#include <gtest/gtest.h>

#include <future>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "../network/tls_pair.hpp"
#include "daemon/network/hello_exchange.hpp"
#include "daemon/network/version_exchange.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::daemon::transfer {
namespace {

using namespace std::chrono_literals;
namespace proto = core::protocol;
namespace net = network;
using asio::ip::tcp;

// A server end that takes one data connection as a server does and gives
// the client's opening message.
asio::awaitable<std::optional<net::ClientOpening>> take_opening(
    tcp::acceptor& acceptor, std::shared_ptr<const security::LocalIdentity> identity) {
  auto socket = co_await acceptor.async_accept(asio::use_awaitable);
  const net::Report report = [](const std::string&) {};
  if (!co_await net::serve_version_handshake(socket, "client", report)) co_return std::nullopt;
  net::TlsStream stream(std::move(socket), *identity->server_tls);
  co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
  auto opening = co_await net::read_client_opening(stream, "client", report);
  if (!opening || !*opening) co_return std::nullopt;
  co_return **opening;
}

TEST(ClientDataConnectorTest, EachCallOpensAFetchConnectionForTheOfferCheckedAgainstTheKey) {
  runtime::Runtime rt(2);
  const auto server = velkaro::testing::fresh_identity("server");
  const auto client = velkaro::testing::fresh_identity("client");
  tcp::acceptor acceptor(rt.io(), {asio::ip::address_v4::loopback(), 0});
  net::DataTarget target{server->fingerprint, acceptor.local_endpoint(), client, 42};
  auto connector = client_data_connector(target, 777);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto opened = asio::co_spawn(rt.executor(), take_opening(acceptor, server), asio::use_future);
    auto stream = rt.block_on(connector());
    ASSERT_TRUE(stream) << stream.error().text();
    ASSERT_EQ(opened.wait_for(10s), std::future_status::ready);
    const auto opening = opened.get();
    ASSERT_TRUE(opening);
    const auto* open = std::get_if<proto::DataOpen>(&*opening);
    ASSERT_TRUE(open);
    EXPECT_EQ(*open, (proto::DataOpen{42, proto::DataFetch{777}}));
  }

  // A server presenting another key is not taken for the client's server.
  const auto stranger = velkaro::testing::fresh_identity("stranger");
  auto ignored = asio::co_spawn(rt.executor(), take_opening(acceptor, stranger), asio::use_future);
  auto refused = rt.block_on(connector());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), net::kDifferentDataKey);
  acceptor.close();
  ignored.wait_for(10s);
}

}  // namespace
}  // namespace velkaro::daemon::transfer
