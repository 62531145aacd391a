#include "daemon/network/link_stream.hpp"

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "daemon/network/frame_io.hpp"

namespace velkaro::daemon::network {
namespace {

template <typename Stream>
asio::awaitable<Result<void>> write_whole(Stream& stream, std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  co_await asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_text(ec));
  co_return Result<void>{};
}

}  // namespace

asio::awaitable<Result<void>> TlsLinkStream::write_all(std::span<const std::uint8_t> bytes) {
  auto keep = stream_;
  co_return co_await write_whole(*keep, bytes);
}

asio::awaitable<Result<void>> TcpLinkStream::write_all(std::span<const std::uint8_t> bytes) {
  auto keep = socket_;
  co_return co_await write_whole(*keep, bytes);
}

PeerLink spawn_tls_link(std::shared_ptr<TlsStream> stream, runtime::Clock& clock) {
  auto ex = stream->get_executor();
  return spawn_link(std::move(ex), std::make_unique<TlsLinkStream>(std::move(stream)), clock);
}

}  // namespace velkaro::daemon::network
