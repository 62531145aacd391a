// The client's frame reader and its limited sends over a real loopback TCP
// connection.
#include "daemon/service/client_link_io.hpp"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include "async_test.hpp"
#include "runtime/clock.hpp"

namespace velkaro::daemon::service {
namespace {

namespace proto = core::protocol;
using asio::ip::tcp;
using namespace std::chrono_literals;

class ClientLinkIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tcp::acceptor acceptor(io_, {asio::ip::address_v4::loopback(), 0});
    client_->connect(acceptor.local_endpoint());
    acceptor.accept(server_);
  }
  void write_raw(std::vector<std::uint8_t> bytes) { asio::write(server_, asio::buffer(bytes)); }
  // Runs ready work for a moment of real time (the sockets' own).
  void settle() {
    for (int i = 0; i < 20; ++i) {
      io_.restart();
      io_.run_for(2ms);
    }
  }

  asio::io_context io_;
  std::shared_ptr<tcp::socket> client_ = std::make_shared<tcp::socket>(io_);
  tcp::socket server_{io_};
};

TEST_F(ClientLinkIoTest, AFrameWhoseLengthArrivesInPartsIsReadWholeAndABadLengthEndsTheReader) {
  auto [tx, rx] = runtime::bounded_queue<ServerFrame>(1);
  asio::co_spawn(io_, read_server_frames(client_, std::move(tx)), asio::detached);
  const auto ping = proto::encode_message(proto::Ping{});
  write_raw({0, 0});
  settle();
  EXPECT_FALSE(rx.try_receive());
  write_raw({0, static_cast<std::uint8_t>(ping.size())});
  settle();
  EXPECT_FALSE(rx.try_receive());
  write_raw(ping);
  settle();
  auto frame = rx.try_receive();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->kind, ServerFrame::Kind::kFrame);
  EXPECT_EQ(frame->payload, ping);

  write_raw({0x00, 0x10, 0x00, 0x01});
  settle();
  frame = rx.try_receive();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->kind, ServerFrame::Kind::kBadLength);
  EXPECT_EQ(frame->length, 1048577u);
  settle();
  EXPECT_TRUE(rx.finished());  // nothing is read after it
}

TEST_F(ClientLinkIoTest, ASendThatTheServerDoesNotTakeFailsAfterTwoSeconds) {
  runtime::ManualClock clock;
  // Far more than the socket buffers hold, and the server reads nothing.
  proto::ClipboardChunk chunk{1, 1000000, 0, std::vector<std::uint8_t>(1000000, 7)};
  std::optional<Result<void>> sent;
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 32 && (!sent || *sent); ++i) {
          sent = co_await send_with_timeout(*client_, proto::Message{chunk}, clock);
        }
      },
      asio::detached);
  settle();
  ASSERT_FALSE(sent && !*sent) << "failed before its time";
  clock.advance(1999ms);
  settle();
  EXPECT_FALSE(sent && !*sent);
  clock.advance(1ms);
  settle();
  ASSERT_TRUE(sent);
  ASSERT_FALSE(*sent);
  EXPECT_EQ(sent->error().text(), "the server took no data for 2 s");
}

}  // namespace
}  // namespace velkaro::daemon::service
