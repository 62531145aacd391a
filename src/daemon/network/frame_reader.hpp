#pragma once

// The frame reader of both ends of a peer link once its messages flow.
// Whatever a read brings is kept in one buffer, and every whole frame in it
// is handed out in turn before the stream is read again: the frames that
// came together (a run of moves that the writer sent as one buffer, which
// TLS carries in one record) cost one read and one decryption between them
// instead of two reads each. A frame's announced length is checked against
// the reader's bounds as soon as its 4 bytes are in, before anything is
// kept for its payload. Every byte read stays in the reader until its frame
// is handed out, so a read abandoned part way (another branch of a race
// won) loses nothing: the next call goes on where that one stopped.

#include <algorithm>
#include <array>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

#include "daemon/network/frame_io.hpp"

namespace velkaro::daemon::network {

// How much the reader asks the stream for at once. A frame bigger than this
// is read into a buffer of its own size, which is let go of afterwards.
inline constexpr std::size_t kFrameReadChunk = 16 * 1024;

class FrameReader {
 public:
  // Frames whose payload length lies outside [min, max] are refused.
  FrameReader(std::uint32_t min, std::uint32_t max) : min_(min), max_(max) {}

  // The next frame, read from `stream` only when no whole frame is
  // buffered. kBadLength: the announced length (in `length`) is out of
  // bounds; the reader gives the same answer again after it, since the
  // stream has lost its framing. kEndOfStream: the stream ended where a
  // frame would begin. kIoError: the stream failed, or ended inside a frame
  // (`prefix_failed` tells whether inside its length).
  template <typename Stream>
  asio::awaitable<FrameResult> read(Stream& stream) {
    for (;;) {
      FrameResult r;
      if (take(r)) co_return r;
      std::error_code ec;
      const std::size_t got =
          co_await stream.async_read_some(asio::buffer(bytes_.data() + end_, bytes_.size() - end_),
                                          asio::redirect_error(asio::use_awaitable, ec));
      end_ += got;
      if (!ec) continue;
      if (take(r)) co_return r;  // what came with the error is handed out first
      r.kind = (ec == asio::error::eof && end_ == begin_) ? FrameRead::kEndOfStream
                                                          : FrameRead::kIoError;
      r.error = io_error_text(ec);
      r.code = ec;
      r.prefix_failed = end_ - begin_ < 4;
      co_return r;
    }
  }

  // The bytes read and not yet handed out.
  std::size_t buffered() const { return end_ - begin_; }

 private:
  // Takes the next whole frame (or the refusal of its length) out of the
  // buffer into `r`; false when more must be read first, with room made
  // behind the buffered bytes for the rest of the frame.
  bool take(FrameResult& r) {
    const std::size_t have = end_ - begin_;
    std::size_t frame = 4;
    if (have >= 4) {
      std::array<std::uint8_t, 4> prefix{};
      std::memcpy(prefix.data(), bytes_.data() + begin_, prefix.size());
      r.length = frame_length_of(prefix);
      if (r.length < min_ || r.length > max_) {
        r.kind = FrameRead::kBadLength;
        return true;
      }
      frame += r.length;
      if (have >= frame) {
        const auto* at = bytes_.data() + begin_ + 4;
        r.payload.assign(at, at + r.length);
        r.kind = FrameRead::kFrame;
        begin_ += frame;
        if (begin_ == end_) begin_ = end_ = 0;
        return true;
      }
    }
    make_room(std::max(frame, kFrameReadChunk));
    return false;
  }

  // Leaves the buffered bytes at the start of a buffer of `size` bytes
  // unless there is room for them behind where they are. A buffer that
  // grew for a big frame shrinks back once that frame is out.
  void make_room(std::size_t size) {
    const std::size_t have = end_ - begin_;
    if (bytes_.size() > kFrameReadChunk && size <= kFrameReadChunk && have <= kFrameReadChunk) {
      std::vector<std::uint8_t> smaller(kFrameReadChunk);
      std::memcpy(smaller.data(), bytes_.data() + begin_, have);
      bytes_ = std::move(smaller);
      begin_ = 0;
      end_ = have;
      return;
    }
    if (bytes_.size() - begin_ >= size && end_ < bytes_.size()) return;
    if (begin_ > 0) {
      std::memmove(bytes_.data(), bytes_.data() + begin_, have);
      begin_ = 0;
      end_ = have;
    }
    if (bytes_.size() < size) bytes_.resize(size);
  }

  std::uint32_t min_;
  std::uint32_t max_;
  // Bytes read and not yet handed out lie in [begin_, end_).
  std::vector<std::uint8_t> bytes_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace velkaro::daemon::network
