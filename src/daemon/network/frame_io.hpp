#pragma once

// Frames on a peer connection: a 4-byte big-endian length, then the payload.
// Every reader checks the announced length against its limit before it
// allocates anything. Templates over the stream, so the same code serves the
// plain socket of the version handshake and the TLS stream after it.

#include <array>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/result.hpp"

namespace velkaro::daemon::network {

// Payload plus length prefix, in one buffer.
std::vector<std::uint8_t> frame_bytes(std::span<const std::uint8_t> payload);
std::uint32_t frame_length_of(const std::array<std::uint8_t, 4>& prefix);
std::string io_error_text(const std::error_code& ec);

template <typename Stream>
asio::awaitable<Result<void>> write_frame(Stream& stream, std::span<const std::uint8_t> payload) {
  const auto buf = frame_bytes(payload);
  std::error_code ec;
  co_await asio::async_write(stream, asio::buffer(buf),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_text(ec));
  co_return Result<void>{};
}

// Reads one frame whose length must lie within [min, max]. `length` receives
// the announced length even when it is refused, for the caller's texts.
enum class FrameRead { kFrame, kEndOfStream, kBadLength, kIoError };
struct FrameResult {
  FrameRead kind = FrameRead::kIoError;
  std::uint32_t length = 0;
  std::vector<std::uint8_t> payload;
  std::string error;           // kIoError: the stream's text
  std::error_code code;        // kEndOfStream, kIoError: the stream's error
  bool prefix_failed = false;  // the error came while reading the 4 length bytes
};

// What a stream gives at once, without waiting; a stream that can say
// has an overload beside it, found by its argument (data_stream.hpp).
template <typename Stream>
std::size_t read_without_waiting(Stream&, std::span<std::uint8_t>) {
  return 0;
}

// Reads exactly `into`: what is here at once first, then the rest. `got`
// receives how many bytes came, also when it fails.
template <typename Stream>
asio::awaitable<std::error_code> read_exactly(Stream& stream, std::span<std::uint8_t> into,
                                              std::size_t& got) {
  got = read_without_waiting(stream, into);
  std::error_code ec;
  if (got < into.size()) {
    got += co_await asio::async_read(stream, asio::buffer(into.data() + got, into.size() - got),
                                     asio::redirect_error(asio::use_awaitable, ec));
  }
  co_return ec;
}

template <typename Stream>
asio::awaitable<FrameResult> read_frame(Stream& stream, std::uint32_t min, std::uint32_t max) {
  FrameResult r;
  std::array<std::uint8_t, 4> prefix{};
  std::size_t got = 0;
  auto ec = co_await read_exactly(stream, std::span(prefix), got);
  if (ec) {
    r.kind = (ec == asio::error::eof && got == 0) ? FrameRead::kEndOfStream : FrameRead::kIoError;
    r.error = io_error_text(ec);
    r.code = ec;
    r.prefix_failed = true;
    co_return r;
  }
  r.length = frame_length_of(prefix);
  if (r.length < min || r.length > max) {
    r.kind = FrameRead::kBadLength;
    co_return r;
  }
  r.payload.resize(r.length);
  ec = co_await read_exactly(stream, std::span(r.payload), got);
  if (ec) {
    r.kind = FrameRead::kIoError;
    r.error = io_error_text(ec);
    r.code = ec;
    r.payload.clear();
    co_return r;
  }
  r.kind = FrameRead::kFrame;
  co_return r;
}

}  // namespace velkaro::daemon::network
