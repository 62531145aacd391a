#pragma once

// The server's reads of a client's frames before the client is admitted: the
// version handshake record, the Hello and the pairing reveal. A frame must be
// 1 to 1,048,576 bytes long; anything else ends the connection with a
// diagnostic line naming the client.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "daemon/network/deadline.hpp"
#include "daemon/network/frame_io.hpp"
#include "daemon/network/handshake.hpp"
#include "runtime/clock.hpp"

namespace velkaro::daemon::network {

enum class HandshakeRead {
  kFrame,    // `payload` holds the frame
  kNone,     // the client left or announced a length out of range (logged)
  kFailed,   // reading the payload failed; `error` holds the stream's text
  kElapsed,  // the deadline passed first
};
struct HandshakeFrame {
  HandshakeRead kind = HandshakeRead::kNone;
  std::vector<std::uint8_t> payload;
  std::string error;
};

// Turns a raw frame read into the handshake-phase outcome and writes the
// diagnostic lines "Client {} disconnected before handshake" and
// "Invalid handshake frame length from {}: {}".
HandshakeFrame handshake_frame_from(FrameResult frame, const std::string& address);

template <typename Stream>
asio::awaitable<HandshakeFrame> read_handshake_frame(Stream& stream, const std::string& address) {
  co_return handshake_frame_from(co_await read_frame(stream, 1, kMaxFrameLength), address);
}

template <typename Stream>
asio::awaitable<HandshakeFrame> read_handshake_frame_timed(Stream& stream,
                                                           const std::string& address,
                                                           runtime::Clock& clock,
                                                           runtime::Clock::time_point deadline) {
  auto frame = co_await within(clock, deadline, read_frame(stream, 1, kMaxFrameLength));
  if (!frame) {
    HandshakeFrame elapsed;
    elapsed.kind = HandshakeRead::kElapsed;
    co_return elapsed;
  }
  co_return handshake_frame_from(std::move(*frame), address);
}

}  // namespace velkaro::daemon::network
