#include "daemon/network/connection.hpp"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include "async_test.hpp"
#include "daemon/network/frame_io.hpp"
#include "daemon/network/handshake.hpp"
#include "daemon/network/version_exchange.hpp"
#include "tls_pair.hpp"
#include "wire_frames.hpp"

namespace velkaro::daemon::network {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tcp = asio::ip::tcp;
using velkaro::testing::fresh_identity;
using velkaro::testing::length_only;

// A server that takes the client's record and answers with fixed bytes.
asio::awaitable<void> answer_with(tcp::acceptor& acceptor, Bytes answer) {
  auto socket = co_await acceptor.async_accept(asio::use_awaitable);
  std::array<std::uint8_t, 20> record{};
  co_await asio::async_read(socket, asio::buffer(record), asio::use_awaitable);
  if (!answer.empty())
    co_await asio::async_write(socket, asio::buffer(answer), asio::use_awaitable);
  std::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
}

struct ConnectAnswerCase {
  std::string name;
  Bytes answer;
  std::string error;
};
class ConnectAnswerTest : public ::testing::TestWithParam<ConnectAnswerCase> {};

TEST_P(ConnectAnswerTest, FailsBeforeTlsWithTheAnswersText) {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  asio::co_spawn(io, answer_with(acceptor, GetParam().answer), [](std::exception_ptr) {});
  auto result = velkaro::testing::run_to_end(
      io, connect_to_server({acceptor.local_endpoint()}, fresh_identity("client")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConnectAnswerTest,
    ::testing::Values(
        ConnectAnswerCase{"TooLong", length_only(kMaxFrameLength + 1),
                          "The server answered the handshake with 1048577 bytes"},
        ConnectAnswerCase{"Empty", length_only(0), "The server did not answer the handshake"},
        ConnectAnswerCase{"ClosedAfterRecord", {}, "end of file"},
        ConnectAnswerCase{
            "Refused",
            frame_bytes(Bytes{1, 0, 0, 0, 0, 0, 0, 0, 'V', 'L', 'K', 'R', 8, 0, 0, 0, 9, 0, 0, 0}),
            "The server speaks protocol generations 8 to 9 and this machine 7 to 7; update this "
            "machine"},
        ConnectAnswerCase{"Legacy", frame_bytes(Bytes{1, 0, 0, 0, 3, 0, 0, 0}),
                          "The server runs Velkaro 0.5 or older; update it"}),
    [](const auto& info) { return info.param.name; });

TEST(ConnectToServerTest, AnEmptyAddressListFailsAtOnce) {
  auto result = velkaro::testing::run_to_end(connect_to_server({}, fresh_identity("client")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "The server has no address to connect to");
}

TEST(ConnectToServerTest, ReachesTlsWithAServerAndReportsItsKey) {
  asio::io_context io;
  auto server_identity = fresh_identity("server");
  auto client_identity = fresh_identity("client");
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  std::string client_fp_seen;
  auto serve = [&]() -> asio::awaitable<void> {
    TlsStream stream(co_await acceptor.async_accept(asio::use_awaitable),
                     *server_identity->server_tls);
    if (!co_await serve_version_handshake(stream.next_layer(), "client", {})) co_return;
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    client_fp_seen = *security::peer_fingerprint(stream.native_handle());
  };
  asio::co_spawn(io, serve(), [](std::exception_ptr) {});
  // The first address refuses; the second is the server.
  tcp::acceptor closed(io, {asio::ip::address_v4::loopback(), 0});
  const auto refused_endpoint = closed.local_endpoint();
  closed.close();
  auto result = velkaro::testing::run_to_end(
      io, connect_to_server({refused_endpoint, acceptor.local_endpoint()}, client_identity));
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->server_fingerprint, server_identity->fingerprint);
  EXPECT_EQ(result->encryption, "TLS 1.3, AES-256-GCM");
  EXPECT_EQ(result->server_address, acceptor.local_endpoint());
  asio::ip::tcp::no_delay no_delay;
  result->stream->next_layer().get_option(no_delay);
  EXPECT_TRUE(no_delay.value());
  velkaro::testing::drain(io);
  EXPECT_EQ(client_fp_seen, client_identity->fingerprint);
}

TEST(ConnectToServerTest, AServerThatNeverAnswersFailsAfterTheAdmissionLimit) {
  runtime::ManualClock clock;
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  auto pending = asio::co_spawn(
      io, connect_to_server({acceptor.local_endpoint()}, fresh_identity("client"), clock),
      asio::use_future);
  tcp::socket held(io);
  acceptor.async_accept(held, [](std::error_code) {});
  io.run_for(std::chrono::milliseconds(200));
  ASSERT_NE(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  clock.advance(kAdmissionLimit);
  io.restart();
  io.run_for(std::chrono::seconds(2));
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  auto result = pending.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "The server did not answer the handshake");
}

}  // namespace
}  // namespace velkaro::daemon::network
