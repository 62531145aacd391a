#include "daemon/network/version_exchange.hpp"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/read.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include "async_test.hpp"
#include "daemon/network/frame_io.hpp"
#include "daemon/network/handshake.hpp"
#include "log_capture.hpp"
#include "wire_frames.hpp"

namespace velkaro::daemon::network {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tcp = asio::ip::tcp;
using velkaro::testing::framed;
using velkaro::testing::length_only;

Bytes record(std::uint32_t w0, std::uint32_t w1, std::uint32_t w3) {
  Bytes out;
  for (auto w : {w0, w1}) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
  }
  out.insert(out.end(), {'V', 'L', 'K', 'R'});
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(w3 >> (8 * b)));
  return out;
}

struct ServerSideCase {
  std::string name;
  Bytes sent;
  bool accepted;
  Bytes answer;        // what the client receives before the connection closes
  std::string logged;  // "{}" stands for the client's address
  bool reported = false;
};
class ServerHandshakeTest : public ::testing::TestWithParam<ServerSideCase> {};

TEST_P(ServerHandshakeTest, AnswersTheRecordThroughARealSocket) {
  const auto& c = GetParam();
  velkaro::testing::LogCapture logs;
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  tcp::socket server = acceptor.accept();
  const std::string address = socket_address_text(server.remote_endpoint());

  std::vector<std::string> reports;
  auto serve = [&]() -> asio::awaitable<bool> {
    const bool ok = co_await serve_version_handshake(
        server, address, [&](const std::string& t) { reports.push_back(t); });
    std::error_code ignored;
    server.close(ignored);
    co_return ok;
  };
  auto talk = [&]() -> asio::awaitable<Bytes> {
    co_await asio::async_write(client, asio::buffer(c.sent), asio::use_awaitable);
    if (c.sent.size() < 4) client.shutdown(tcp::socket::shutdown_send);
    Bytes got;
    std::array<std::uint8_t, 256> buf{};
    for (;;) {
      std::error_code ec;
      auto n = co_await client.async_read_some(asio::buffer(buf),
                                               asio::redirect_error(asio::use_awaitable, ec));
      got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
      if (ec) break;
    }
    co_return got;
  };
  auto served = asio::co_spawn(io, serve(), asio::use_future);
  auto received = asio::co_spawn(io, talk(), asio::use_future);
  io.run_for(std::chrono::seconds(10));
  ASSERT_EQ(served.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  ASSERT_EQ(received.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(served.get(), c.accepted);
  EXPECT_EQ(received.get(), c.answer);
  if (!c.logged.empty()) {
    std::string line = c.logged;
    line.replace(line.find("{}"), 2, address);
    EXPECT_TRUE(logs.has(line)) << logs.text();
    if (c.reported) {
      EXPECT_EQ(reports, std::vector<std::string>{line.substr(line.find(' ') + 1)});
    }
  }
  if (!c.reported) {
    EXPECT_TRUE(reports.empty());
  }
}

const Bytes kZeros1M(kMaxFrameLength, 0);

INSTANTIATE_TEST_SUITE_P(
    Records, ServerHandshakeTest,
    ::testing::Values(
        ServerSideCase{"Current", framed(record(0, 7, 7)), true,
                       framed(server_handshake_answer(true, 7)), ""},
        ServerSideCase{"RangeAroundSeven", framed(record(0, 9, 3)), true,
                       framed(server_handshake_answer(true, 7)), ""},
        ServerSideCase{"RangeAboveSeven", framed(record(0, 9, 8)), false,
                       framed(server_handshake_answer(false, 7)),
                       "warning {} speaks protocol generations 8 to 9 and this machine 7 to 7; "
                       "update this machine",
                       true},
        ServerSideCase{
            "RangeBelowSeven", framed(record(0, 6, 5)), false,
            framed(server_handshake_answer(false, 7)),
            "warning {} speaks protocol generations 5 to 6 and this machine 7 to 7; update it",
            true},
        ServerSideCase{"LegacyEightBytes", framed({0, 0, 0, 0, 5, 0, 0, 0}), false,
                       framed(legacy_handshake_answer()),
                       "warning {} runs Velkaro 0.5 or older; update it", true},
        ServerSideCase{"TwelveBytesWithMagic",
                       framed({0, 0, 0, 0, 7, 0, 0, 0, 'V', 'L', 'K', 'R'}),
                       false,
                       {},
                       "warning {} did not open an encrypted connection"},
        ServerSideCase{"LengthZero",
                       length_only(0),
                       false,
                       {},
                       "warning Invalid handshake frame length from {}: 0"},
        ServerSideCase{"LengthOneOver",
                       length_only(kMaxFrameLength + 1),
                       false,
                       {},
                       "warning Invalid handshake frame length from {}: 1048577"},
        // The largest frame is read: a megabyte of zeros has no magic, so it
        // counts as an old release and gets the short answer.
        ServerSideCase{"LargestLength", framed(kZeros1M), false, framed(legacy_handshake_answer()),
                       "warning {} runs Velkaro 0.5 or older; update it", true},
        ServerSideCase{"ClosedBeforeLength",
                       Bytes{0, 0},
                       false,
                       {},
                       "info Client {} disconnected before handshake"}),
    [](const auto& info) { return info.param.name; });

TEST(AdmissionLimitTest, ASilentPeerIsDroppedWhenTheLimitPasses) {
  velkaro::testing::LogCapture logs;
  runtime::ManualClock clock;
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  tcp::socket server = acceptor.accept();
  const std::string address = socket_address_text(server.remote_endpoint());

  auto served = asio::co_spawn(
      io, serve_version_handshake_until(server, address, clock, clock.now() + kAdmissionLimit, {}),
      asio::use_future);
  velkaro::testing::drain(io);
  clock.advance(std::chrono::milliseconds(9'999));
  velkaro::testing::drain(io);
  ASSERT_NE(served.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  clock.advance(std::chrono::milliseconds(1));
  io.restart();
  io.run_for(std::chrono::seconds(2));
  ASSERT_EQ(served.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_FALSE(served.get());
  EXPECT_TRUE(logs.has("info Client " + address + " disconnected before handshake")) << logs.text();
  std::array<std::uint8_t, 1> b{};
  std::error_code ec;
  client.read_some(asio::buffer(b), ec);
  EXPECT_EQ(ec, asio::error::eof);
}

}  // namespace
}  // namespace velkaro::daemon::network
