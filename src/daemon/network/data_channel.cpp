#include "daemon/network/data_channel.hpp"

#include <fmt/format.h>
#include <asio/error.hpp>
#include <asio/ssl/error.hpp>

#include "core/protocol/message.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/network/message_io.hpp"

namespace velkaro::daemon::network {

std::string data_frame_too_long(std::uint32_t length) {
  return fmt::format("a data frame of {} bytes", length);
}

bool is_end_of_stream(const std::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

asio::awaitable<void> close_stream(TlsStream& stream) {
  std::error_code ignored;
  stream.lowest_layer().close(ignored);
  co_return;
}

asio::awaitable<Result<std::unique_ptr<TlsStream>>> connect_data_channel(
    DataTarget target, core::protocol::DataPurpose purpose, runtime::Clock& clock) {
  std::vector<asio::ip::tcp::endpoint> addresses{target.server_address};
  auto connected = co_await connect_to_server(std::move(addresses), target.identity, clock);
  if (!connected) co_return std::unexpected(std::move(connected.error()));
  if (connected->server_fingerprint != target.server_fingerprint) {
    auto& stream = *connected->stream;
    co_await on_connection_strand(stream, close_stream(stream));
    co_return fail(std::string(kDifferentDataKey));
  }
  const core::protocol::Message open{core::protocol::DataOpen{target.machine_id, purpose}};
  auto& stream = *connected->stream;
  auto sent = co_await on_connection_strand(stream, send_message(stream, open));
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  co_return std::move(connected->stream);
}

}  // namespace velkaro::daemon::network
