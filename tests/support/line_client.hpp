#pragma once

// A blocking TCP client for tests of line protocols: writes bytes, reads one
// line at a time with a time limit, and tells a closed connection from a
// silent one.

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

namespace velkaro::testing {

class LineClient {
 public:
  enum class Outcome { kLine, kSilent, kClosed };
  struct Read {
    Outcome outcome = Outcome::kSilent;
    std::string line;  // without its line feed
  };

  explicit LineClient(std::uint16_t port, std::string_view host = "127.0.0.1") : socket_(io_) {
    socket_.connect({asio::ip::make_address(host), port});
  }

  void write(std::string_view bytes) {
    asio::write(socket_, asio::buffer(bytes.data(), bytes.size()));
  }
  void write_line(std::string_view line) { write(std::string(line) + "\n"); }
  void close() {
    std::error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }
  // Stops sending; the reading side stays open.
  void shutdown_send() {
    std::error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  }

  Read read_line(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const auto lf = buffer_.find('\n'); lf != std::string::npos) {
        Read r{Outcome::kLine, buffer_.substr(0, lf)};
        buffer_.erase(0, lf + 1);
        return r;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {Outcome::kSilent, {}};
#ifdef _WIN32
      WSAPOLLFD pfd{socket_.native_handle(), POLLIN, 0};
      const int ready = ::WSAPoll(&pfd, 1, static_cast<int>(left.count()));
#else
      pollfd pfd{socket_.native_handle(), POLLIN, 0};
      const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
#endif
      if (ready == 0) return {Outcome::kSilent, {}};
      if (ready < 0) return {Outcome::kClosed, {}};
      char chunk[65536];
      const auto n = ::recv(socket_.native_handle(), chunk, static_cast<int>(sizeof chunk), 0);
      if (n <= 0) return {Outcome::kClosed, {}};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The next line, or "<silent>" / "<closed>".
  std::string next(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto r = read_line(limit);
    if (r.outcome == Outcome::kSilent) return "<silent>";
    if (r.outcome == Outcome::kClosed) return "<closed>";
    return r.line;
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  std::string buffer_;
};

}  // namespace velkaro::testing
