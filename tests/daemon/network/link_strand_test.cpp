// The link writer and a session's reader busy on one real TLS stream at the
// same time, on a runtime of four threads: every frame must arrive whole and
// in order on the far side. Run under the thread sanitizer as well.

#include <gtest/gtest.h>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "daemon/network/connection_strand.hpp"
#include "daemon/network/data_stream.hpp"
#include "daemon/network/frame_io.hpp"
#include "daemon/network/link_stream.hpp"
#include "daemon/network/peer_link.hpp"
#include "runtime/runtime.hpp"
#include "tls_pair.hpp"

namespace velkaro::daemon::network {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr auto kBusyFor = 3s;
constexpr std::uint32_t kLastFrame = 0xffffffff;

// Frame `n`: its number, then a length and bytes that follow from it.
Bytes numbered_frame(std::uint32_t n) {
  Bytes f(4 + (n * 37) % 300);
  f[0] = static_cast<std::uint8_t>(n >> 24);
  f[1] = static_cast<std::uint8_t>(n >> 16);
  f[2] = static_cast<std::uint8_t>(n >> 8);
  f[3] = static_cast<std::uint8_t>(n);
  for (std::size_t i = 4; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(n + i);
  return f;
}

Bytes last_frame() { return numbered_frame(kLastFrame); }

struct Received {
  std::uint32_t frames = 0;
  std::string fault;  // the first frame that was not the one expected
};

// Reads numbered frames until the last one; notes the first one out of place.
template <typename Stream>
asio::awaitable<Received> read_numbered(Stream& stream) {
  Received r;
  for (;;) {
    auto f = co_await read_frame(stream, 0, 1024);
    if (f.kind != FrameRead::kFrame) {
      if (r.fault.empty()) {
        r.fault = "the stream ended after " + std::to_string(r.frames) + " frames: " + f.error;
      }
      co_return r;
    }
    if (f.payload == last_frame()) co_return r;
    if (r.fault.empty() && f.payload != numbered_frame(r.frames)) {
      r.fault = "frame " + std::to_string(r.frames) + " arrived damaged or out of order";
    }
    ++r.frames;
  }
}

// The server's session reads as the daemon's does: through a DataStream,
// since the link's writer has taken the TLS session over.
asio::awaitable<Received> session_reads(std::shared_ptr<TlsStream> stream) {
  DataStream data(*stream);
  co_return co_await read_numbered(data);
}

// The client's side: writes numbered frames for a while, then the last one.
asio::awaitable<std::uint32_t> write_numbered(TlsStream& stream) {
  const auto until = std::chrono::steady_clock::now() + kBusyFor;
  std::uint32_t n = 0;
  while (std::chrono::steady_clock::now() < until) {
    auto written = co_await write_frame(stream, numbered_frame(n));
    if (!written) co_return n;
    ++n;
  }
  co_await write_frame(stream, last_frame());
  co_return n;
}

// The server's senders: queue numbered frames on the link, as fast as the
// writer takes them, then the last one and the close marker.
asio::awaitable<std::uint32_t> queue_numbered(PeerLink link) {
  asio::steady_timer pause(co_await asio::this_coro::executor);
  const auto until = std::chrono::steady_clock::now() + kBusyFor;
  std::uint32_t n = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (link.shared().queues->input_size() >= kInputQueueCapacity / 2) {
      pause.expires_after(100us);
      co_await pause.async_wait(asio::use_awaitable);
      continue;
    }
    if (!try_queue_frame(link, numbered_frame(n))) co_return n;
    ++n;
  }
  try_queue_frame(link, last_frame());
  link_close(link);
  co_return n;
}

template <typename T>
T wait_for(std::future<T>& f) {
  if (f.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << "a task did not finish in time";
    std::terminate();  // its coroutine still uses the streams of this test
  }
  return f.get();
}

// Both ends of one TLS connection with small socket buffers, which keep what
// is in flight small: the frame being written then waits for little more
// than itself, however slowly the client's reader gets through its frames
// (the sanitizers slow it down).
struct SmallBufferEnds {
  std::shared_ptr<TlsStream> server;
  std::shared_ptr<TlsStream> client;
};

SmallBufferEnds small_buffer_ends(runtime::Runtime& rt) {
  auto pair = velkaro::testing::make_tls_pair(rt);
  SmallBufferEnds ends{std::move(pair.server), std::move(pair.client)};
  ends.server->next_layer().set_option(asio::socket_base::send_buffer_size(64 * 1024));
  ends.client->next_layer().set_option(asio::socket_base::receive_buffer_size(64 * 1024));
  return ends;
}

TEST(LinkStrandTest, TheWriterAndAReaderShareOneTlsStreamOnFourThreads) {
  runtime::Runtime rt(4);
  auto [server, client] = small_buffer_ends(rt);

  // The server's connection: the link writes, the session reads, one strand.
  auto link = spawn_tls_link(server);
  auto session_read =
      asio::co_spawn(server->get_executor(), session_reads(server), asio::use_future);
  auto queued =
      asio::co_spawn(asio::make_strand(rt.executor()), queue_numbered(link), asio::use_future);
  // The client's connection: its reader and writer on its own strand.
  auto client_read =
      asio::co_spawn(client->get_executor(), read_numbered(*client), asio::use_future);
  auto client_write =
      asio::co_spawn(client->get_executor(), write_numbered(*client), asio::use_future);

  const std::uint32_t sent_to_client = wait_for(queued);
  const Received at_client = wait_for(client_read);
  const std::uint32_t sent_to_server = wait_for(client_write);
  const Received at_server = wait_for(session_read);

  EXPECT_EQ(at_client.fault, "");
  EXPECT_EQ(at_client.frames, sent_to_client);
  EXPECT_EQ(at_server.fault, "");
  EXPECT_EQ(at_server.frames, sent_to_server);
  EXPECT_GT(sent_to_client, 1000u);
  EXPECT_GT(sent_to_server, 1000u);
  EXPECT_EQ(link_end_reason(link), LinkEndReason::ServerEndedConnection);
}

// A reason recorded from another thread while the writer is stuck in a write
// abandons that write at once; the session's reader on the same strand keeps
// reading what the client sends.
TEST(LinkStrandTest, EndingTheLinkDuringAWriteLeavesTheReaderReading) {
  runtime::Runtime rt(4);
  auto pair = velkaro::testing::make_tls_pair(rt);
  std::shared_ptr<TlsStream> server = std::move(pair.server);
  std::shared_ptr<TlsStream> client = std::move(pair.client);
  auto link = spawn_tls_link(server);
  auto session_read =
      asio::co_spawn(server->get_executor(), session_reads(server), asio::use_future);

  // The client reads nothing, so the writer is soon stuck in a write.
  const auto stuck_by = std::chrono::steady_clock::now() + 10s;
  while (link.shared().queues->input_size() == 0 && std::chrono::steady_clock::now() < stuck_by) {
    ASSERT_TRUE(try_queue_frame(link, Bytes(64 * 1024, 'x')));
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GT(link.shared().queues->input_size(), 0u) << "the writer never got stuck";
  ASSERT_TRUE(link_set_close_reason(link, LinkEndReason::MachineConnectedAgain));
  auto ended =
      asio::co_spawn(asio::make_strand(rt.executor()), wait_link_change(link), asio::use_future);
  EXPECT_EQ(wait_for(ended), LinkEndReason::MachineConnectedAgain);
  // The writer has stopped: the queue refuses frames.
  const auto stopped_by = std::chrono::steady_clock::now() + 10s;
  while (try_queue_frame(link, Bytes{1}) && std::chrono::steady_clock::now() < stopped_by) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(try_queue_frame(link, Bytes{1}));

  auto client_write =
      asio::co_spawn(client->get_executor(), write_numbered(*client), asio::use_future);
  const std::uint32_t sent_to_server = wait_for(client_write);
  const Received at_server = wait_for(session_read);
  EXPECT_EQ(at_server.fault, "");
  EXPECT_EQ(at_server.frames, sent_to_server);
  EXPECT_EQ(link_end_reason(link), LinkEndReason::MachineConnectedAgain);
}

// How many frames each of two senders sends.
constexpr std::uint32_t kTaggedFrames = 5000;

// Frame `n` of sender `tag`: the tag, then what numbered_frame gives.
Bytes tagged_frame(std::uint8_t tag, std::uint32_t n) {
  Bytes f = numbered_frame(n);
  f.insert(f.begin(), tag);
  return f;
}

// How far the frames of each of two senders came, and the first fault.
struct TaggedReceived {
  std::array<std::uint32_t, 2> frames{};
  std::string fault;
};

// Reads the frames of senders 0 and 1 until both sent their last one; each
// sender's frames must come whole and in its order.
asio::awaitable<TaggedReceived> read_tagged(TlsStream& stream) {
  TaggedReceived r;
  std::array<bool, 2> done{};
  while (!done[0] || !done[1]) {
    auto f = co_await read_frame(stream, 0, 1024);
    if (f.kind != FrameRead::kFrame) {
      r.fault = "the stream ended: " + f.error;
      co_return r;
    }
    const std::uint8_t tag = f.payload.empty() ? 0xff : f.payload[0];
    if (tag > 1) {
      r.fault = "a frame of no sender arrived";
      co_return r;
    }
    if (f.payload == tagged_frame(tag, kLastFrame)) {
      done[tag] = true;
      continue;
    }
    if (r.fault.empty() && f.payload != tagged_frame(tag, r.frames[tag])) {
      r.fault = "frame " + std::to_string(r.frames[tag]) + " of sender " + std::to_string(tag) +
                " arrived damaged or out of order";
    }
    ++r.frames[tag];
  }
  co_return r;
}

// Sender `tag` on a thread of its own, as a capture thread sends its moves:
// bursts with short pauses, so that its frames are written now in the
// writer's place when the writer is idle and queued behind when it is not.
std::uint32_t send_tagged_from_thread(const PeerLink& link, std::uint8_t tag) {
  std::uint32_t n = 0;
  while (n < kTaggedFrames) {
    if (link.shared().queues->input_size() >= kInputQueueCapacity / 2) {
      std::this_thread::sleep_for(100us);
      continue;
    }
    if (!try_queue_frame(link, tagged_frame(tag, n))) return n;
    if (++n % 16 == 0) std::this_thread::sleep_for(20us);
  }
  try_queue_frame(link, tagged_frame(tag, kLastFrame));
  return n;
}

// Sender `tag` on a strand of the runtime, as the routing task sends.
asio::awaitable<std::uint32_t> send_tagged_from_strand(PeerLink link, std::uint8_t tag) {
  asio::steady_timer pause(co_await asio::this_coro::executor);
  std::uint32_t n = 0;
  while (n < kTaggedFrames) {
    const bool full = link.shared().queues->input_size() >= kInputQueueCapacity / 2;
    if (full || n % 8 == 7) {
      pause.expires_after(50us);
      co_await pause.async_wait(asio::use_awaitable);
      if (full) continue;
    }
    if (!try_queue_frame(link, tagged_frame(tag, n))) co_return n;
    ++n;
  }
  try_queue_frame(link, tagged_frame(tag, kLastFrame));
  co_return n;
}

// Two senders on two threads, one outside the runtime, while the session
// reads the client on the stream's strand: each sender's frames arrive
// whole and in order, whether they were written at once or queued.
TEST(LinkStrandTest, FramesWrittenAtOnceByTheirSendersKeepEachSendersOrder) {
  runtime::Runtime rt(4);
  auto [server, client] = small_buffer_ends(rt);
  auto link = spawn_tls_link(server);
  auto session_read =
      asio::co_spawn(server->get_executor(), session_reads(server), asio::use_future);
  auto client_read = asio::co_spawn(client->get_executor(), read_tagged(*client), asio::use_future);
  auto client_write =
      asio::co_spawn(client->get_executor(), write_numbered(*client), asio::use_future);
  auto from_strand = asio::co_spawn(asio::make_strand(rt.executor()),
                                    send_tagged_from_strand(link, 1), asio::use_future);
  std::uint32_t from_thread = 0;
  std::thread capture([&] { from_thread = send_tagged_from_thread(link, 0); });
  capture.join();

  const std::uint32_t sent_from_strand = wait_for(from_strand);
  const TaggedReceived at_client = wait_for(client_read);
  const std::uint32_t sent_to_server = wait_for(client_write);
  const Received at_server = wait_for(session_read);
  link_close(link);
  auto ended =
      asio::co_spawn(asio::make_strand(rt.executor()), wait_link_change(link), asio::use_future);

  EXPECT_EQ(wait_for(ended), LinkEndReason::ServerEndedConnection);
  EXPECT_EQ(at_client.fault, "");
  EXPECT_EQ(from_thread, kTaggedFrames);
  EXPECT_EQ(sent_from_strand, kTaggedFrames);
  EXPECT_EQ(at_client.frames[0], kTaggedFrames);
  EXPECT_EQ(at_client.frames[1], kTaggedFrames);
  EXPECT_EQ(at_server.fault, "");
  EXPECT_EQ(at_server.frames, sent_to_server);
}

// A client that stops reading: the sender's first frames go out at once
// until the socket is full, the rest queue behind the one the writer must
// finish, and a full queue ends the link as fell behind. What the client
// reads afterwards is the sender's frames from the first, none missing and
// none out of order.
TEST(LinkStrandTest, FramesQueueBehindAWriteTheSocketDidNotTakeInOrder) {
  runtime::Runtime rt(4);
  auto [server, client] = small_buffer_ends(rt);
  auto link = spawn_tls_link(server);
  // The first frame goes through the writer once it runs; when the queue is
  // empty again the writer is idle, and the frames after it can go at once.
  ASSERT_TRUE(try_queue_frame(link, numbered_frame(0)));
  const auto idle_by = std::chrono::steady_clock::now() + 10s;
  while (link.shared().queues->input_size() > 0 && std::chrono::steady_clock::now() < idle_by) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(link.shared().queues->input_size(), 0u) << "the writer never took the first frame";

  std::uint32_t sent = 1;
  std::thread capture([&] {
    while (try_queue_frame(link, numbered_frame(sent))) ++sent;
  });
  capture.join();
  EXPECT_EQ(link_end_reason(link), LinkEndReason::ClientFellBehind);
  EXPECT_GT(sent, kInputQueueCapacity);

  // The server's end goes, so that the client's reads end after what came.
  asio::post(server->get_executor(), [server] {
    std::error_code ignored;
    server->lowest_layer().close(ignored);
  });
  auto client_read =
      asio::co_spawn(client->get_executor(), read_numbered(*client), asio::use_future);
  const Received at_client = wait_for(client_read);
  EXPECT_EQ(at_client.fault.find("arrived damaged"), std::string::npos) << at_client.fault;
  EXPECT_GT(at_client.frames, 0u);
  EXPECT_LE(at_client.frames, sent);
}

// A task opens a connection on a strand made from its own executor: the
// io_context's, a task's strand, or the strand of another connection (a
// client session serving an offer). The new strand sits beside that one,
// never inside it, so a busy connection holds up no other; and it is the
// same small kind of strand whatever it was made from.
TEST(LinkStrandTest, ANewConnectionStrandSitsBesideTheExecutorItWasMadeFrom) {
  runtime::Runtime rt(4);
  const asio::any_io_executor plain = new_connection_strand(rt.executor());
  const asio::any_io_executor sources[] = {rt.executor(), asio::make_strand(rt.io()),
                                           asio::make_strand(rt.executor()), plain,
                                           new_connection_strand(plain)};
  for (const auto& from : sources) {
    const asio::any_io_executor beside = new_connection_strand(from);
    EXPECT_EQ(beside.target_type(), plain.target_type());
    // `from` stays busy until a job on `beside` has run; the wait only
    // keeps a strand nested inside `from` from hanging the test.
    std::promise<void> ran;
    std::promise<bool> seen;
    asio::post(
        from, [&] { seen.set_value(ran.get_future().wait_for(10s) == std::future_status::ready); });
    asio::post(beside, [&] { ran.set_value(); });
    EXPECT_TRUE(seen.get_future().get());
  }
}

}  // namespace
}  // namespace velkaro::daemon::network
