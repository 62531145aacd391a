#pragma once

// Whole peer messages on a stream: one frame each, lengths checked before
// anything is allocated.

#include <fmt/format.h>
#include <asio/awaitable.hpp>

#include "core/protocol/message.hpp"
#include "daemon/network/frame_io.hpp"
#include "daemon/network/handshake.hpp"

namespace velkaro::daemon::network {

// Reads one message; fails with "invalid frame length {}" for a length
// outside 1 to 1,048,576, with the stream's error, or with the decoder's.
template <typename Stream>
asio::awaitable<Result<core::protocol::Message>> receive_message(Stream& stream) {
  auto frame = co_await read_frame(stream, 1, kMaxFrameLength);
  if (frame.kind == FrameRead::kBadLength) {
    co_return fail(fmt::format("invalid frame length {}", frame.length));
  }
  if (frame.kind != FrameRead::kFrame) co_return fail(frame.error);
  auto message = core::protocol::decode_message(frame.payload);
  if (!message) co_return fail(message.error().to_error());
  co_return std::move(*message);
}

// Encodes and writes one message as a frame.
template <typename Stream>
asio::awaitable<Result<void>> send_message(Stream& stream, const core::protocol::Message& message) {
  const auto bytes = core::protocol::encode_message(message);
  co_return co_await write_frame(stream, bytes);
}

}  // namespace velkaro::daemon::network
