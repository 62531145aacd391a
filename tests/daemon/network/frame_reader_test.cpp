// The peer link's frame reader over a real TLS connection: frames that come
// together, a frame bigger than one read, lengths at and past the bounds,
// and a read abandoned part way.
#include "daemon/network/frame_reader.hpp"

#include <gtest/gtest.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async_test.hpp"
#include "daemon/network/handshake.hpp"
#include "tls_pair.hpp"

namespace velkaro::daemon::network {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes payload_of(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

class FrameReaderTest : public ::testing::Test {
 protected:
  void send(const Bytes& bytes) {
    velkaro::testing::run_to_end(io_, [&]() -> asio::awaitable<void> {
      co_await asio::async_write(*pair_.server, asio::buffer(bytes), asio::use_awaitable);
    }());
  }
  // For more than the socket buffers hold: written while the reader reads.
  void send_in_background(Bytes bytes) {
    auto kept = std::make_shared<Bytes>(std::move(bytes));
    asio::co_spawn(
        io_,
        [this, kept]() -> asio::awaitable<void> {
          co_await asio::async_write(*pair_.server, asio::buffer(*kept), asio::use_awaitable);
        },
        asio::detached);
  }
  FrameResult next() { return velkaro::testing::run_to_end(io_, reader_.read(*pair_.client)); }

  asio::io_context io_;
  velkaro::testing::TlsPair pair_ = velkaro::testing::make_tls_pair(io_);
  FrameReader reader_{1, kMaxFrameLength};
};

// Small frames sent in one write, a frame far bigger than one read among
// them, and one of exactly the largest length: each comes out whole and in
// order, and what came with the last read waits in the reader.
TEST_F(FrameReaderTest, FramesSentTogetherComeOutWholeAndInOrder) {
  const std::vector<Bytes> payloads = {payload_of(5, 1),  payload_of(3 * kFrameReadChunk + 17, 2),
                                       payload_of(1, 3),  payload_of(kMaxFrameLength, 4),
                                       payload_of(40, 5), payload_of(40, 6)};
  Bytes wire;
  for (const auto& p : payloads) {
    const auto f = frame_bytes(p);
    wire.insert(wire.end(), f.begin(), f.end());
  }
  send_in_background(std::move(wire));
  for (const auto& p : payloads) {
    auto got = next();
    ASSERT_EQ(got.kind, FrameRead::kFrame);
    EXPECT_EQ(got.length, p.size());
    EXPECT_EQ(got.payload, p);
  }
  EXPECT_EQ(reader_.buffered(), 0u);
}

struct BadLength {
  std::string name;
  Bytes prefix;
  std::uint32_t length;
};
class FrameReaderBadLength : public FrameReaderTest,
                             public ::testing::WithParamInterface<BadLength> {};

// A length out of bounds is refused from its 4 bytes alone, before its
// payload is there, and stays refused.
TEST_P(FrameReaderBadLength, IsRefusedBeforeItsPayloadArrives) {
  send(GetParam().prefix);
  for (int i = 0; i < 2; ++i) {
    auto got = next();
    EXPECT_EQ(got.kind, FrameRead::kBadLength);
    EXPECT_EQ(got.length, GetParam().length);
    EXPECT_TRUE(got.payload.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, FrameReaderBadLength,
                         ::testing::Values(BadLength{"Zero", Bytes{0, 0, 0, 0}, 0},
                                           BadLength{"OneOver", Bytes{0, 0x10, 0, 1}, 1048577},
                                           BadLength{"Largest", Bytes{0xff, 0xff, 0xff, 0xff},
                                                     0xffffffffu}),
                         [](const auto& info) { return info.param.name; });

struct EndCase {
  std::string name;
  std::size_t sent;  // bytes of a frame of 20 that arrive before the stream ends
  bool cut;          // the connection closes without TLS's own end first
  FrameRead kind;
  bool prefix_failed;
};
class FrameReaderEnd : public FrameReaderTest, public ::testing::WithParamInterface<EndCase> {};

// The end of the stream between frames, inside a length and inside a body;
// a connection cut without the end of TLS is a failure wherever it comes.
TEST_P(FrameReaderEnd, TellsWhereTheStreamEnded) {
  const auto whole = frame_bytes(payload_of(20, 9));
  Bytes wire = frame_bytes(payload_of(3, 8));
  wire.insert(wire.end(), whole.begin(), whole.begin() + GetParam().sent);
  send(wire);
  if (GetParam().cut) {
    pair_.server->next_layer().shutdown(asio::ip::tcp::socket::shutdown_send);
  } else {
    // Sends TLS's end and then waits for the reader's, which never comes.
    pair_.server->async_shutdown([](std::error_code) {});
  }
  ASSERT_EQ(next().kind, FrameRead::kFrame);
  auto got = next();
  EXPECT_EQ(got.kind, GetParam().kind);
  EXPECT_EQ(got.prefix_failed, GetParam().prefix_failed);
  EXPECT_FALSE(got.error.empty());
  EXPECT_TRUE(got.payload.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, FrameReaderEnd,
    ::testing::Values(EndCase{"AtAFrameBoundary", 0, false, FrameRead::kEndOfStream, true},
                      EndCase{"InALength", 2, false, FrameRead::kIoError, true},
                      EndCase{"InABody", 4 + 7, false, FrameRead::kIoError, false},
                      EndCase{"CutAtAFrameBoundary", 0, true, FrameRead::kIoError, true},
                      EndCase{"CutInABody", 4 + 7, true, FrameRead::kIoError, false}),
    [](const auto& info) { return info.param.name; });

// A read that is abandoned while half a frame is in keeps those bytes: the
// next read hands out the frame whole.
TEST_F(FrameReaderTest, AReadAbandonedPartWayLosesNothing) {
  const auto payload = payload_of(300, 11);
  const auto wire = frame_bytes(payload);
  asio::cancellation_signal stop;
  std::optional<FrameResult> abandoned;
  asio::co_spawn(io_, reader_.read(*pair_.client),
                 asio::bind_cancellation_slot(
                     stop.slot(), [&](std::exception_ptr, FrameResult r) { abandoned = r; }));
  send(Bytes(wire.begin(), wire.begin() + 100));
  for (int i = 0; i < 400 && reader_.buffered() < 100; ++i) {
    io_.restart();
    io_.run_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(abandoned);
  stop.emit(asio::cancellation_type::terminal);
  io_.restart();
  while (!abandoned) io_.run_one();
  EXPECT_NE(abandoned->kind, FrameRead::kFrame);
  EXPECT_EQ(reader_.buffered(), 100u);
  send(Bytes(wire.begin() + 100, wire.end()));
  auto got = next();
  ASSERT_EQ(got.kind, FrameRead::kFrame);
  EXPECT_EQ(got.payload, payload);
}

}  // namespace
}  // namespace velkaro::daemon::network
