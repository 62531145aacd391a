#pragma once
// A test's own end of a data connection on a multi-threaded runtime: each
// call runs on the stream's strand and waits for its result, so that a test
// reads as the conversation it drives.

#include <array>
#include <chrono>
#include <optional>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "core/protocol/data_message.hpp"
#include "daemon/network/connection.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/network/data_channel.hpp"
#include "daemon/network/deadline.hpp"
#include "daemon/network/frame_io.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "wire_frames.hpp"

namespace velkaro::testing {

inline std::vector<std::uint8_t> data_frame(const core::protocol::DataMessage& m) {
  return framed(core::protocol::encode_data_message(m));
}

class DataStreamCalls {
 protected:
  using Bytes = std::vector<std::uint8_t>;
  using TlsStream = daemon::network::TlsStream;

  template <typename T>
  T on(TlsStream& s, asio::awaitable<T> op) {
    return rt_.block_on(daemon::network::on_connection_strand(s, std::move(op)));
  }
  void send(TlsStream& s, Bytes bytes, bool may_fail = false) {
    auto wrote = on(s, [](TlsStream& s, Bytes b) -> asio::awaitable<std::error_code> {
      std::error_code ec;
      co_await asio::async_write(s, asio::buffer(b), asio::redirect_error(asio::use_awaitable, ec));
      co_return ec;
    }(s, std::move(bytes)));
    if (!may_fail) {
      EXPECT_FALSE(wrote) << wrote.message();
    }
  }
  void request(TlsStream& s, core::protocol::DataRequest r) { send(s, data_frame(r)); }
  // The next message, or nothing when the stream ended or failed.
  std::optional<core::protocol::DataMessage> answer(TlsStream& s) {
    using Answer = std::optional<core::protocol::DataMessage>;
    return on(s, [](TlsStream& s) -> asio::awaitable<Answer> {
      auto r = co_await daemon::network::read_data_message(s);
      if (!r) co_return std::nullopt;
      co_return *r;
    }(s));
  }
  // Exactly `n` bytes, or fewer when the stream ended first.
  Bytes read_bytes(TlsStream& s, std::size_t n) {
    return on(s, [](TlsStream& s, std::size_t n) -> asio::awaitable<Bytes> {
      Bytes b(n);
      std::error_code ec;
      const auto got = co_await asio::async_read(s, asio::buffer(b),
                                                 asio::redirect_error(asio::use_awaitable, ec));
      b.resize(got);
      co_return b;
    }(s, n));
  }
  // True when the other side closed with nothing more to read (within 5 s).
  bool closed(TlsStream& s) {
    return on(s, [](TlsStream& s) -> asio::awaitable<bool> {
      auto read = [&s]() -> asio::awaitable<bool> {
        std::array<std::uint8_t, 64> b{};
        std::error_code ec;
        const auto got = co_await s.async_read_some(asio::buffer(b),
                                                    asio::redirect_error(asio::use_awaitable, ec));
        co_return got == 0 && ec;
      };
      auto r = co_await daemon::network::within(
          runtime::system_clock(), runtime::system_clock().now() + std::chrono::seconds(5), read());
      co_return r.value_or(false);
    }(s));
  }
  void shut_sending_half(TlsStream& s) {
    on(s, [](TlsStream& s) -> asio::awaitable<void> {
      std::error_code ignored;
      s.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
      co_return;
    }(s));
  }

  runtime::Runtime rt_{4};
};

}  // namespace velkaro::testing
