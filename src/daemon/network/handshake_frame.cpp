#include "daemon/network/handshake_frame.hpp"

#include "daemon/network/network_log.hpp"

namespace velkaro::daemon::network {

HandshakeFrame handshake_frame_from(FrameResult frame, const std::string& address) {
  HandshakeFrame out;
  switch (frame.kind) {
    case FrameRead::kFrame:
      out.kind = HandshakeRead::kFrame;
      out.payload = std::move(frame.payload);
      return out;
    case FrameRead::kBadLength:
      network_log().warn("Invalid handshake frame length from {}: {}", address, frame.length);
      out.kind = HandshakeRead::kNone;
      return out;
    case FrameRead::kEndOfStream:
    case FrameRead::kIoError:
      if (frame.prefix_failed) {
        network_log().info("Client {} disconnected before handshake", address);
        out.kind = HandshakeRead::kNone;
        return out;
      }
      out.kind = HandshakeRead::kFailed;
      out.error = std::move(frame.error);
      return out;
  }
  return out;
}

}  // namespace velkaro::daemon::network
