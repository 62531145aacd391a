#include "daemon/network/message_io.hpp"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include "async_test.hpp"

namespace velkaro::daemon::network {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tcp = asio::ip::tcp;

struct ReceiveCase {
  std::string name;
  Bytes sent;  // then the sender closes
  bool ok;
  std::string error;
};
class ReceiveMessageTest : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ReceiveMessageTest, ChecksTheLengthBeforeReading) {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  tcp::socket writer(io);
  writer.connect(acceptor.local_endpoint());
  tcp::socket reader = acceptor.accept();
  asio::write(writer, asio::buffer(GetParam().sent));
  writer.shutdown(tcp::socket::shutdown_send);
  auto got = velkaro::testing::run_to_end(io, receive_message(reader));
  EXPECT_EQ(got.has_value(), GetParam().ok);
  if (!got) {
    EXPECT_EQ(got.error().text(), GetParam().error);
  }
}

Bytes framed_ping() { return frame_bytes(core::protocol::encode_message(core::protocol::Ping{})); }

INSTANTIATE_TEST_SUITE_P(
    Frames, ReceiveMessageTest,
    ::testing::Values(ReceiveCase{"Ping", framed_ping(), true, ""},
                      ReceiveCase{"LengthZero", Bytes{0, 0, 0, 0}, false, "invalid frame length 0"},
                      ReceiveCase{"LengthOneOver", Bytes{0, 0x10, 0, 1}, false,
                                  "invalid frame length 1048577"},
                      ReceiveCase{"EndInsideLength", Bytes{0, 0}, false, "end of file"},
                      ReceiveCase{"EndInsidePayload", Bytes{0, 0, 0, 5, 1}, false, "end of file"}),
    [](const auto& info) { return info.param.name; });

TEST(SendMessageTest, WritesAFrameThatReceiveMessageReads) {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  tcp::socket writer(io);
  writer.connect(acceptor.local_endpoint());
  tcp::socket reader = acceptor.accept();
  const core::protocol::Message sent = core::protocol::Goodbye{};
  ASSERT_TRUE(velkaro::testing::run_to_end(io, send_message(writer, sent)));
  auto got = velkaro::testing::run_to_end(io, receive_message(reader));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, sent);
}

}  // namespace
}  // namespace velkaro::daemon::network
