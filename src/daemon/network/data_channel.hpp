#pragma once

// Data connections: separate connections to the server that carry the bytes
// of copied files. Each opens like an input connection (version handshake,
// TLS) and then names its purpose in a DataOpen; after that every frame
// holds one DataMessage of at most 65,536 bytes, and a Ready is followed by
// exactly its length of unframed file bytes.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/protocol/data_message.hpp"
#include "core/protocol/peer_records.hpp"
#include "daemon/network/connection.hpp"
#include "daemon/network/frame_io.hpp"
#include "daemon/security/identity.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::network {

inline constexpr std::uint32_t kMaxDataFrameLength = 65'536;

// What a client's session with its server knows to open data connections;
// copied into every opener of that session.
struct DataTarget {
  std::string server_fingerprint;  // as pinned on the input connection
  asio::ip::tcp::endpoint server_address;
  std::shared_ptr<const security::LocalIdentity> identity;
  core::MachineId machine_id = 0;  // as sent in the Hello
};

// Connects to the target's server, checks that it presents the key of the
// input connection, and writes the DataOpen. Nothing is read. The stream is
// on a strand of its own: the task that owns it runs there (or hands each
// step to it with on_connection_strand).
asio::awaitable<Result<std::unique_ptr<TlsStream>>> connect_data_channel(
    DataTarget target, core::protocol::DataPurpose purpose,
    runtime::Clock& clock = runtime::system_clock());

inline constexpr std::string_view kDifferentDataKey =
    "the server presents a different key than on the input connection";

// "a data frame of {} bytes"
std::string data_frame_too_long(std::uint32_t length);
// The other side closed, with or without ending TLS properly.
bool is_end_of_stream(const std::error_code& ec);

// Closes the stream's socket at once, without ending TLS. A coroutine, so
// that it can run on the connection's strand (on_connection_strand).
asio::awaitable<void> close_stream(TlsStream& stream);

// Writes one DataMessage as a frame.
template <typename Stream>
asio::awaitable<Result<void>> send_data_message(Stream& stream,
                                                const core::protocol::DataMessage& message) {
  const auto bytes = core::protocol::encode_data_message(message);
  co_return co_await write_frame(stream, bytes);
}

// Reads one DataMessage. Nothing when the stream ends where the next frame
// would begin (also within its 4 length bytes): the other side is done.
template <typename Stream>
asio::awaitable<Result<std::optional<core::protocol::DataMessage>>> read_data_message(
    Stream& stream) {
  using Read = std::optional<core::protocol::DataMessage>;
  auto frame = co_await read_frame(stream, 0, kMaxDataFrameLength);
  switch (frame.kind) {
    case FrameRead::kBadLength:
      co_return fail(data_frame_too_long(frame.length));
    case FrameRead::kEndOfStream:
      co_return Read{};
    case FrameRead::kIoError:
      if (frame.prefix_failed && is_end_of_stream(frame.code)) co_return Read{};
      co_return fail(frame.error);
    case FrameRead::kFrame:
      break;
  }
  auto message = core::protocol::decode_data_message(frame.payload);
  if (!message) co_return fail(message.error().to_error());
  co_return Read{std::move(*message)};
}

}  // namespace velkaro::daemon::network
