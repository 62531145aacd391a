#pragma once

// The writer's view of a client connection: plain TCP or the TLS stream that
// the session reads from. Reader and writer share it on the connection's
// strand (the stream's executor), so it sees one operation at a time.

#include <asio/ip/tcp.hpp>
#include <memory>

#include "daemon/network/connection.hpp"
#include "daemon/network/peer_link.hpp"

namespace velkaro::daemon::network {

class TlsLinkStream final : public LinkStream {
 public:
  explicit TlsLinkStream(std::shared_ptr<TlsStream> stream) : stream_(std::move(stream)) {}
  asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override;
  asio::awaitable<Result<void>> write_frames(std::span<const std::uint8_t> bytes,
                                             std::span<const std::size_t> ends,
                                             WriteProgress& progress) override;
  void cancel() override {
    std::error_code ignored;
    stream_->lowest_layer().cancel(ignored);
  }

 private:
  std::shared_ptr<TlsStream> stream_;
};

class TcpLinkStream final : public LinkStream {
 public:
  explicit TcpLinkStream(std::shared_ptr<asio::ip::tcp::socket> socket)
      : socket_(std::move(socket)) {}
  asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override;
  asio::awaitable<Result<void>> write_frames(std::span<const std::uint8_t> bytes,
                                             std::span<const std::size_t> ends,
                                             WriteProgress& progress) override;
  void cancel() override {
    std::error_code ignored;
    socket_->cancel(ignored);
  }

 private:
  std::shared_ptr<asio::ip::tcp::socket> socket_;
};

// The link of a TLS connection, its writer on the stream's own strand.
PeerLink spawn_tls_link(std::shared_ptr<TlsStream> stream,
                        runtime::Clock& clock = runtime::system_clock());

}  // namespace velkaro::daemon::network
