#pragma once
// The client's two halves of its link to the server once the loop runs: one
// reader that stays on the stream for the whole session and hands every
// frame to a queue (so that a length whose bytes arrived only in part is
// never dropped when another branch of the loop wins), and sends limited to
// 2 seconds each. Both run on the stream's strand. The reader (the peer
// link's one frame reader) reads ahead of the frame it hands on, so nothing
// else reads the stream while it runs. While the queue is empty the reader
// may handle a frame itself instead.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include "core/protocol/message.hpp"
#include "daemon/network/deadline.hpp"
#include "daemon/network/frame_io.hpp"
#include "daemon/network/frame_reader.hpp"
#include "daemon/network/handshake.hpp"
#include "daemon/network/message_io.hpp"
#include "runtime/clock.hpp"
#include "runtime/queue.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::network {

// What the reader did with a frame it offered to handle at once.
enum class AtOnce { kHandOn, kHandled, kLoopEnds };

inline constexpr std::chrono::seconds kServerSendLimit{2};
inline constexpr std::string_view kServerTookNoData = "the server took no data for 2 s";

// One frame from the server, or why there are no more.
struct ServerFrame {
  // kEnded: the reader handled a frame itself and that ended the loop.
  enum class Kind { kFrame, kLengthUnread, kBadLength, kBodyUnread, kEnded };
  Kind kind = Kind::kFrame;
  std::uint32_t length = 0;
  std::vector<std::uint8_t> payload;
  std::string error;
};

// The reader's answer in the terms of the client's loop.
inline ServerFrame server_frame_of(FrameResult read) {
  ServerFrame frame;
  frame.length = read.length;
  switch (read.kind) {
    case FrameRead::kFrame:
      frame.payload = std::move(read.payload);
      break;
    case FrameRead::kBadLength:
      frame.kind = ServerFrame::Kind::kBadLength;
      break;
    case FrameRead::kEndOfStream:
    case FrameRead::kIoError:
      frame.kind =
          read.prefix_failed ? ServerFrame::Kind::kLengthUnread : ServerFrame::Kind::kBodyUnread;
      frame.error = std::move(read.error);
      break;
  }
  return frame;
}

// Reads frames until the stream fails, a length is out of bounds or the
// queue's receiver is gone; the failure is the last item. A whole frame is
// first offered to `at_once` (a callable taking `ServerFrame&` and giving an
// awaitable `AtOnce`) when the queue holds nothing, so that nothing read
// before it waits behind; what it hands on goes into the queue.
template <typename Stream, typename AtOnceFn>
asio::awaitable<void> read_server_frames(std::shared_ptr<Stream> stream,
                                         runtime::Sender<ServerFrame> frames, AtOnceFn at_once) {
  FrameReader reader(1, kMaxFrameLength);
  for (;;) {
    auto read = co_await reader.read(*stream);
    ServerFrame frame = server_frame_of(std::move(read));
    const bool last = frame.kind != ServerFrame::Kind::kFrame;
    if (!last && frames.size() == 0) {
      const AtOnce done = co_await at_once(frame);
      if (done == AtOnce::kHandled) continue;
      if (done == AtOnce::kLoopEnds) {
        ServerFrame ended{ServerFrame::Kind::kEnded, 0, {}, {}};
        (void)co_await frames.send(std::move(ended));
        co_return;
      }
    }
    if (!co_await frames.send(std::move(frame)) || last) co_return;
  }
}

// Hands every frame on.
template <typename Stream>
asio::awaitable<void> read_server_frames(std::shared_ptr<Stream> stream,
                                         runtime::Sender<ServerFrame> frames) {
  return read_server_frames(
      std::move(stream), std::move(frames),
      [](ServerFrame&) -> asio::awaitable<AtOnce> { co_return AtOnce::kHandOn; });
}

// Writes one message as a frame within 2 s of the clock.
template <typename Stream>
asio::awaitable<Result<void>> send_with_timeout(Stream& stream,
                                                const core::protocol::Message& message,
                                                runtime::Clock& clock) {
  auto sent = co_await within(clock, clock.now() + kServerSendLimit, send_message(stream, message));
  if (!sent) co_return fail(std::string(kServerTookNoData));
  co_return std::move(*sent);
}

}  // namespace velkaro::daemon::network
