#include "daemon/network/link_stream.hpp"

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "daemon/network/frame_io.hpp"

namespace velkaro::daemon::network {
namespace {

Result<void> write_result(const std::error_code& ec) {
  if (ec) return fail(io_error_text(ec));
  return Result<void>{};
}

// Writes `bytes` as one buffer, telling `progress` after every part: the
// writer moves its time limit from frame to frame with it.
template <typename Stream>
asio::awaitable<Result<void>> write_run(Stream& stream, std::span<const std::uint8_t> bytes,
                                        WriteProgress& progress) {
  std::error_code ec;
  auto report = [&progress](const std::error_code& error, std::size_t n) -> std::size_t {
    if (error) return 0;
    progress.written(n);
    return asio::transfer_all()(error, n);
  };
  co_await asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()), report,
                             asio::redirect_error(asio::use_awaitable, ec));
  co_return write_result(ec);
}

}  // namespace

// The writer awaits each write from the coroutine that owns this object, so
// the stream outlives it; one coroutine frame per write, nothing else.
asio::awaitable<Result<void>> TlsLinkStream::write_all(std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  co_await asio::async_write(data_, asio::buffer(bytes.data(), bytes.size()),
                             asio::redirect_error(asio::use_awaitable, ec));
  co_return write_result(ec);
}

WriteNow TlsLinkStream::write_now(std::span<const std::uint8_t> frame, std::string& failure) {
  std::error_code ec;
  const WriteNow done = data_.write_now(frame, ec);
  if (done == WriteNow::kFailed) failure = io_error_text(ec);
  return done;
}

asio::awaitable<Result<void>> TlsLinkStream::flush() {
  std::error_code ec;
  co_await data_.async_flush(asio::redirect_error(asio::use_awaitable, ec));
  co_return write_result(ec);
}

asio::awaitable<Result<void>> TcpLinkStream::write_all(std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  co_await asio::async_write(*socket_, asio::buffer(bytes.data(), bytes.size()),
                             asio::redirect_error(asio::use_awaitable, ec));
  co_return write_result(ec);
}

asio::awaitable<Result<void>> TlsLinkStream::write_frames(std::span<const std::uint8_t> bytes,
                                                          std::span<const std::size_t>,
                                                          WriteProgress& progress) {
  return write_run(data_, bytes, progress);
}

asio::awaitable<Result<void>> TcpLinkStream::write_frames(std::span<const std::uint8_t> bytes,
                                                          std::span<const std::size_t>,
                                                          WriteProgress& progress) {
  return write_run(*socket_, bytes, progress);
}

PeerLink spawn_tls_link(std::shared_ptr<TlsStream> stream, runtime::Clock& clock) {
  auto ex = stream->get_executor();
  return spawn_link(std::move(ex), std::make_unique<TlsLinkStream>(std::move(stream)), clock);
}

}  // namespace velkaro::daemon::network
