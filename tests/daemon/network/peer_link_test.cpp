#include "daemon/network/peer_link.hpp"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_future.hpp>

#include "async_test.hpp"
#include "daemon/network/frame_io.hpp"
#include "daemon/network/link_stream.hpp"

namespace velkaro::daemon::network {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tcp = asio::ip::tcp;
using velkaro::testing::drain;

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A server-side link over a real loopback connection, its clock driven by hand.
class PeerLinkTest : public ::testing::Test {
 protected:
  PeerLinkTest() {
    client_.connect(acceptor_.local_endpoint());
    auto server = std::make_shared<tcp::socket>(acceptor_.accept());
    // A small send buffer makes a client that stops reading felt quickly.
    server->set_option(asio::socket_base::send_buffer_size(16 * 1024));
    client_.set_option(asio::socket_base::receive_buffer_size(16 * 1024));
    link_.emplace(spawn_link(io_.get_executor(), std::make_unique<TcpLinkStream>(server), clock_));
  }

  // What the client receives until the server's side closes (or `last` arrives).
  std::vector<Bytes> read_frames_to_end(const Bytes& last = {}) {
    std::vector<Bytes> frames;
    auto read_all = [&]() -> asio::awaitable<void> {
      for (;;) {
        auto f = co_await read_frame(client_, 0, 8 * 1024 * 1024);
        if (f.kind != FrameRead::kFrame) co_return;
        frames.push_back(std::move(f.payload));
        if (!last.empty() && frames.back() == last) co_return;
      }
    };
    // The writer may go on waiting for frames: the run stops with the reading.
    auto done = std::make_shared<bool>(false);
    asio::co_spawn(io_, read_all(), [this, done](std::exception_ptr) {
      *done = true;
      io_.stop();
    });
    io_.restart();
    io_.run_for(std::chrono::seconds(5));
    EXPECT_TRUE(*done);
    return frames;
  }

  // No writer is left waiting on the io_context when it goes.
  ~PeerLinkTest() override {
    if (link_) link_set_close_reason(*link_, LinkEndReason::ServerEndedConnection);
    link_.reset();
    drain(io_);
  }

  // Queues big frames until the connection is full and the writer is stuck.
  // Runs the link until the bytes waiting at the client have stopped growing
  // for a while: the kernel has then moved what the last read made room for,
  // and the writer has written into the room that left. A clock moved before
  // that would age a frame that only waits for the kernel, which on a busy
  // machine can take longer than a poll of the link.
  void settle_writer() {
    std::size_t last = client_.available();
    // Quiet for 60 ms: longer than the kernel holds back a delayed ACK.
    for (int quiet = 0, rounds = 0; quiet < 12 && rounds < 400; ++rounds) {
      io_.restart();
      io_.run_for(std::chrono::milliseconds(5));
      const std::size_t now = client_.available();
      quiet = now == last ? quiet + 1 : 0;
      last = now;
    }
  }

  void fill_the_connection() {
    for (int i = 0; i < 64; ++i) {
      ASSERT_TRUE(try_queue_frame(*link_, Bytes(256 * 1024, 'x')));
      drain(io_);
      if (link_->shared().queues->input_size() > 0) return;
    }
    FAIL() << "the writer never got stuck";
  }

  asio::io_context io_;
  runtime::ManualClock clock_;
  tcp::acceptor acceptor_{io_, {asio::ip::address_v4::loopback(), 0}};
  tcp::socket client_{io_};
  std::optional<PeerLink> link_;
};

TEST_F(PeerLinkTest, WritesQueuedFramesInOrderAndEndsAfterTheCloseMarker) {
  ASSERT_TRUE(try_queue_frame(*link_, text("abc")));
  ASSERT_TRUE(try_queue_frame(*link_, text("goodbye")));
  link_close(*link_);
  auto frames = read_frames_to_end();
  EXPECT_EQ(frames, (std::vector<Bytes>{text("abc"), text("goodbye")}));
  EXPECT_EQ(link_end_reason(*link_), LinkEndReason::ServerEndedConnection);
  EXPECT_FALSE(try_queue_frame(*link_, text("late")));
  EXPECT_EQ(link_end_reason(*link_), LinkEndReason::ServerEndedConnection);
}

TEST_F(PeerLinkTest, AReasonRecordedBeforeTheWriterRunsWritesNothing) {
  ASSERT_TRUE(link_set_close_reason(*link_, LinkEndReason::MachineConnectedAgain));
  try_queue_frame(*link_, text("abc"));
  EXPECT_TRUE(read_frames_to_end().empty());
}

TEST_F(PeerLinkTest, TheFirstReasonWins) {
  auto waited = asio::co_spawn(io_, wait_link_change(*link_), asio::use_future);
  drain(io_);
  EXPECT_TRUE(link_set_close_reason(*link_, LinkEndReason::ClientStoppedAnswering));
  EXPECT_FALSE(link_set_close_reason(*link_, LinkEndReason::ClientFellBehind));
  drain(io_);
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(waited.get(), LinkEndReason::ClientStoppedAnswering);
  auto again = velkaro::testing::run_to_end(io_, wait_link_change(*link_));
  EXPECT_EQ(again, LinkEndReason::ClientStoppedAnswering);
  EXPECT_EQ(link_end_text(again), "the client stopped answering");
}

TEST_F(PeerLinkTest, AClientThatStopsReadingTookNoData) {
  fill_the_connection();
  clock_.advance(std::chrono::milliseconds(1999));
  drain(io_);
  EXPECT_FALSE(link_end_reason(*link_));
  clock_.advance(std::chrono::milliseconds(1));
  drain(io_);
  ASSERT_EQ(link_end_reason(*link_), LinkEndReason::ClientTookNoData);
  EXPECT_EQ(link_end_text(*link_end_reason(*link_)), "the client took no data");
}

// Frames queued behind a stuck write go out together, but each one still
// has its own two seconds: a client that reads slowly but steadily keeps
// its link however long the whole batch takes.
TEST_F(PeerLinkTest, EveryFrameOfABatchHasItsOwnTimeLimit) {
  constexpr std::size_t kFrame = 32 * 1024;
  for (int i = 0; i < 256 && link_->shared().queues->input_size() < 16; ++i) {
    ASSERT_TRUE(try_queue_frame(*link_, Bytes(kFrame, 'x')));
    drain(io_);
  }
  ASSERT_GE(link_->shared().queues->input_size(), 16u) << "the writer never got stuck";
  // Two frames every 1.5 s, for far longer than 2 s. A read makes room for
  // two frames, so the writer ends at least one frame between two moves of
  // the clock, however the kernel splits the bytes between the two sockets'
  // buffers.
  Bytes chunk(2 * kFrame);
  for (int i = 0; i < 7; ++i) {
    auto read_chunk = [&]() -> asio::awaitable<std::size_t> {
      co_return co_await asio::async_read(client_, asio::buffer(chunk), asio::use_awaitable);
    };
    ASSERT_EQ(velkaro::testing::run_to_end(io_, read_chunk()), chunk.size());
    settle_writer();
    clock_.advance(std::chrono::milliseconds(1500));
    drain(io_);
    ASSERT_FALSE(link_end_reason(*link_)) << "after " << i + 1 << " reads";
  }
  // The reading stops: two seconds on, the frame in progress ends the link.
  clock_.advance(std::chrono::seconds(2));
  drain(io_);
  EXPECT_EQ(link_end_reason(*link_), LinkEndReason::ClientTookNoData);
}

TEST_F(PeerLinkTest, TheInputQueueHolds1024FramesWhileTheWriterIsStuck) {
  fill_the_connection();
  while (link_->shared().queues->input_size() < kInputQueueCapacity) {
    ASSERT_TRUE(try_queue_frame(*link_, text("move")));
  }
  EXPECT_FALSE(try_queue_frame(*link_, text("one too many")));
  ASSERT_EQ(link_end_reason(*link_), LinkEndReason::ClientFellBehind);
  EXPECT_EQ(link_end_text(*link_end_reason(*link_)), "the client fell behind with its input");
}

TEST_F(PeerLinkTest, InputFramesOvertakeAQueuedBulkFrame) {
  fill_the_connection();
  auto bulk = asio::co_spawn(io_, queue_bulk_frame(*link_, text("topology")), asio::use_future);
  drain(io_);
  ASSERT_TRUE(try_queue_frame(*link_, text("key down")));
  ASSERT_TRUE(try_queue_frame(*link_, text("key up")));
  auto frames = read_frames_to_end(text("topology"));
  ASSERT_EQ(bulk.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(bulk.get());
  std::vector<Bytes> small;
  for (auto& f : frames) {
    if (f.size() < 100) small.push_back(f);
  }
  EXPECT_EQ(small, (std::vector<Bytes>{text("key down"), text("key up"), text("topology")}));
}

TEST_F(PeerLinkTest, ABulkFrameIsWrittenWhenTheInputQueueIsEmpty) {
  auto bulk = asio::co_spawn(io_, queue_bulk_frame(*link_, text("topology")), asio::use_future);
  drain(io_);
  ASSERT_TRUE(try_queue_frame(*link_, text("key")));
  drain(io_);
  link_close(*link_);
  auto frames = read_frames_to_end();
  EXPECT_EQ(frames, (std::vector<Bytes>{text("topology"), text("key")}));
}

TEST_F(PeerLinkTest, AWaitingBulkSenderGivesUpWhenTheLinkEnds) {
  fill_the_connection();
  auto first = asio::co_spawn(io_, queue_bulk_frame(*link_, text("one")), asio::use_future);
  auto second = asio::co_spawn(io_, queue_bulk_frame(*link_, text("two")), asio::use_future);
  drain(io_);
  EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  link_set_close_reason(*link_, LinkEndReason::MachineConnectedAgain);
  drain(io_);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_FALSE(second.get());
}

TEST(LinkGuardTest, ReleasingTheGuardRecordsConnectionClosedUnlessAReasonExists) {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  auto server = std::make_shared<tcp::socket>(acceptor.accept());
  auto link = spawn_link(io.get_executor(), std::make_unique<TcpLinkStream>(server));
  { LinkGuard guard(link); }
  EXPECT_EQ(link_end_reason(link), LinkEndReason::ConnectionClosed);

  auto other = spawn_link(io.get_executor(), std::make_unique<TcpLinkStream>(server));
  link_set_close_reason(other, LinkEndReason::ClientTookNoData);
  { LinkGuard guard(other); }
  EXPECT_EQ(link_end_reason(other), LinkEndReason::ClientTookNoData);
}

}  // namespace
}  // namespace velkaro::daemon::network
