#include "daemon/transfer/limit_send_buffer.hpp"

#include <gtest/gtest.h>

#include "log_lines.hpp"

namespace velkaro::daemon::transfer {
namespace {

using asio::ip::tcp;

TEST(LimitSendBufferTest, SetsTheSocketsBufferOrOnlyLogsWhyNot) {
  velkaro::testing::LogLines log;
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  tcp::socket server = acceptor.accept();

  limit_send_buffer(server);
  asio::socket_base::send_buffer_size size;
  server.get_option(size);
  // Linux reports twice the size it was given, for its own bookkeeping.
  EXPECT_GE(size.value(), kInputSendBuffer);
  EXPECT_LE(size.value(), 2 * kInputSendBuffer);
  EXPECT_FALSE(log.has("Could not limit the send buffer"));

  // A socket that is gone: a debug line, and nothing thrown.
  server.close();
  limit_send_buffer(server);
  EXPECT_TRUE(log.has("debug Could not limit the send buffer: "));
}

}  // namespace
}  // namespace velkaro::daemon::transfer
