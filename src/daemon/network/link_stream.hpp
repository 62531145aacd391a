#pragma once

// The writer's view of a client connection: plain TCP or the TLS stream that
// the session reads from. Reader and writer share it on the connection's
// strand (the stream's executor), so it sees one operation at a time; a
// sender may write a frame at once from its own thread in the writer's
// place (see LinkQueues).

#include <asio/ip/tcp.hpp>
#include <memory>

#include "daemon/network/connection.hpp"
#include "daemon/network/data_stream.hpp"
#include "daemon/network/peer_link.hpp"

namespace velkaro::daemon::network {

// Takes the TLS session over when it is made (see DataStream): from then on
// the session's reader reads the stream through a DataStream too.
class TlsLinkStream final : public LinkStream {
 public:
  explicit TlsLinkStream(std::shared_ptr<TlsStream> stream)
      : stream_(std::move(stream)), data_(*stream_) {}
  asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override;
  asio::awaitable<Result<void>> write_frames(std::span<const std::uint8_t> bytes,
                                             std::span<const std::size_t> ends,
                                             WriteProgress& progress) override;
  void cancel() override {
    std::error_code ignored;
    stream_->lowest_layer().cancel(ignored);
  }
  WriteNow write_now(std::span<const std::uint8_t> frame, std::string& failure) override;
  asio::awaitable<Result<void>> flush() override;

 private:
  std::shared_ptr<TlsStream> stream_;
  DataStream data_;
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

// The link of a TLS connection, its writer on the stream's own strand. Made
// on that strand, or before anything else uses the stream; the stream is
// read through a DataStream afterwards.
PeerLink spawn_tls_link(std::shared_ptr<TlsStream> stream,
                        runtime::Clock& clock = runtime::system_clock());

}  // namespace velkaro::daemon::network
