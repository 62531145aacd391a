#pragma once

// What the loopback TLS benchmarks share: identities made on the spot, a
// connected pair of TLS ends, the plain TLS stream they measure against,
// the pattern files they serve and their rate arithmetic.

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../tests/daemon/network/tls_ends.hpp"
#include "daemon/network/connection.hpp"
#include "daemon/security/identity.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::bench {

using Clock = std::chrono::steady_clock;
using testing::connect_tls_ends;
using testing::NoDelay;
using testing::TlsEnds;

// The size of the plain stream's writes and of its reader's buffer.
inline constexpr std::size_t kStreamPiece = 262'144;

inline std::shared_ptr<const daemon::security::LocalIdentity> make_identity(
    const std::string& name) {
  auto files = daemon::security::make_identity_files(name);
  if (!files) throw std::runtime_error("could not make an identity");
  auto id = daemon::security::identity_from_der(files->certificate, files->key);
  if (!id) throw std::runtime_error("could not load an identity");
  return *id;
}

// A connected pair on `rt`. A handshake that hangs ends the program: the
// connection's coroutines still hold the acceptor and the ends.
inline TlsEnds tls_pair(runtime::Runtime& rt, const daemon::security::LocalIdentity& server,
                        const daemon::security::LocalIdentity& client,
                        NoDelay no_delay = NoDelay::off) {
  auto made = asio::co_spawn(asio::make_strand(rt.io()),
                             testing::connect_tls_ends(rt.executor(), server, client, no_delay),
                             asio::use_future);
  if (made.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    std::fprintf(stderr, "the TLS handshake did not finish in time\n");
    std::abort();
  }
  return made.get();
}

// Writes `length` bytes from one buffer of `piece` bytes, over and over.
inline asio::awaitable<void> write_from_memory(daemon::network::TlsStream& s, std::uint64_t length,
                                               std::size_t piece = kStreamPiece) {
  std::vector<std::uint8_t> buffer(piece, 0x5a);
  for (std::uint64_t sent = 0; sent < length; sent += buffer.size()) {
    std::error_code ec;
    co_await asio::async_write(s, asio::buffer(buffer),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
  }
}

// Reads `length` bytes into one buffer of `piece` bytes and drops them;
// returns how many came.
inline asio::awaitable<std::uint64_t> read_and_drop(daemon::network::TlsStream& s,
                                                    std::uint64_t length,
                                                    std::size_t piece = kStreamPiece) {
  std::vector<std::uint8_t> buffer(piece);
  std::uint64_t got = 0;
  while (got < length) {
    std::error_code ec;
    got += co_await s.async_read_some(asio::buffer(buffer),
                                      asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  co_return got;
}

// How long `length` bytes take from the server's end to the client's on the
// plain stream; throws when fewer arrive.
inline Clock::duration plain_stream_time(TlsEnds& ends, std::uint64_t length) {
  const auto start = Clock::now();
  auto wrote = asio::co_spawn(ends.server->get_executor(), write_from_memory(*ends.server, length),
                              asio::use_future);
  auto read = asio::co_spawn(ends.client->get_executor(), read_and_drop(*ends.client, length),
                             asio::use_future);
  wrote.get();
  if (read.get() != length) throw std::runtime_error("the stream came short");
  return Clock::now() - start;
}

// A file of `size` bytes (and the folders above it) of a fixed pattern.
inline void write_pattern(const std::filesystem::path& path, std::uint64_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::vector<char> block(std::min<std::uint64_t>(size, 1 << 20));
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
  std::ofstream out(path, std::ios::binary);
  for (std::uint64_t written = 0; written < size; written += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

inline double seconds(Clock::duration took) { return std::chrono::duration<double>(took).count(); }

inline double seconds_since(Clock::time_point start) { return seconds(Clock::now() - start); }

inline double mb_per_s(std::uint64_t bytes, Clock::duration took) {
  return static_cast<double>(bytes) / 1e6 / seconds(took);
}

}  // namespace velkaro::bench
