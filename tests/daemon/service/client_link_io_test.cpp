// The client's frame reader and its limited sends over a real loopback TCP
// connection.
#include "daemon/network/client_link_io.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include "async_test.hpp"
#include "runtime/clock.hpp"

namespace velkaro::daemon::network {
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

std::vector<std::uint8_t> framed(const std::vector<std::uint8_t>& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(n >> 24),
                                static_cast<std::uint8_t>(n >> 16),
                                static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Frames that arrive in one piece are handed on one by one and in order, and
// a frame that ends in the next piece (a body bigger than the reader takes
// at once among them) is read whole.
TEST_F(ClientLinkIoTest, FramesArrivingTogetherAreHandedOnOneByOneInOrder) {
  auto [tx, rx] = runtime::bounded_queue<ServerFrame>(8);
  asio::co_spawn(io_, read_server_frames(client_, std::move(tx)), asio::detached);
  const auto ping = proto::encode_message(proto::Ping{});
  const std::vector<std::uint8_t> big(kFrameReadChunk + 1000, 0x5a);
  std::vector<std::uint8_t> first = framed(ping);
  const auto second = framed(big);
  const std::size_t split = 4 + 100;  // inside the big body
  first.insert(first.end(), second.begin(), second.begin() + split);
  write_raw(first);
  settle();
  auto frame = rx.try_receive();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->kind, ServerFrame::Kind::kFrame);
  EXPECT_EQ(frame->payload, ping);
  EXPECT_FALSE(rx.try_receive());
  std::vector<std::uint8_t> rest(second.begin() + split, second.end());
  const auto third = framed(ping);
  rest.insert(rest.end(), third.begin(), third.end());
  write_raw(rest);
  settle();
  frame = rx.try_receive();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->kind, ServerFrame::Kind::kFrame);
  EXPECT_EQ(frame->payload, big);
  frame = rx.try_receive();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload, ping);
  EXPECT_FALSE(rx.try_receive());
}

struct EndCase {
  std::string name;
  std::size_t sent;  // bytes of a frame of 20 that arrive before the stream closes
  ServerFrame::Kind last;
};

class ClientLinkIoEnd : public ClientLinkIoTest, public ::testing::WithParamInterface<EndCase> {};

// A stream that closes ends the reader with why: in a length or in a body.
TEST_P(ClientLinkIoEnd, AClosedStreamEndsTheReaderWithWhereItStopped) {
  auto [tx, rx] = runtime::bounded_queue<ServerFrame>(8);
  asio::co_spawn(io_, read_server_frames(client_, std::move(tx)), asio::detached);
  const auto ping = proto::encode_message(proto::Ping{});
  auto bytes = framed(ping);
  const auto partial = framed(std::vector<std::uint8_t>(20, 1));
  bytes.insert(bytes.end(), partial.begin(), partial.begin() + GetParam().sent);
  write_raw(bytes);
  server_.close();
  settle();
  auto frame = rx.try_receive();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload, ping);
  frame = rx.try_receive();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->kind, GetParam().last);
  EXPECT_FALSE(frame->error.empty());
  EXPECT_TRUE(frame->payload.empty());
  settle();
  EXPECT_TRUE(rx.finished());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ClientLinkIoEnd,
    ::testing::Values(EndCase{"AtAFrameBoundary", 0, ServerFrame::Kind::kLengthUnread},
                      EndCase{"InALength", 2, ServerFrame::Kind::kLengthUnread},
                      EndCase{"InABody", 4 + 7, ServerFrame::Kind::kBodyUnread}),
    [](const auto& info) { return info.param.name; });

TEST_F(ClientLinkIoTest, ASendThatTheServerDoesNotTakeFailsAfterTwoSeconds) {
  runtime::ManualClock clock;
  // Far more than the socket buffers hold, and the server reads nothing.
  proto::ClipboardChunk chunk{1, 1000000, 0, std::vector<std::uint8_t>(1000000, 7)};
  std::optional<Result<void>> sent;
  int completed = 0;
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 32 && (!sent || *sent); ++i) {
          sent = co_await send_with_timeout(*client_, proto::Message{chunk}, clock);
          ++completed;
        }
      },
      asio::detached);
  // Until the socket buffers are full: on a busy machine the first sends
  // take a while, and one that began after the clock moved would have a
  // later limit.
  for (int i = 0, before = -1; i < 200 && before != completed; ++i) {
    before = completed;
    for (int j = 0; j < 5; ++j) settle();
  }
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
}  // namespace velkaro::daemon::network
