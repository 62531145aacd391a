#pragma once
// Reading the lines of a control connection, on either end: one message per
// line, each line at most a given length and valid UTF-8. The daemon reads
// its lines in a task of its own and hands them over a queue, so that a
// connection can wait for a line and for an event at the same time without
// losing either; a client reads them one at a time.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "runtime/queue.hpp"

namespace velkaro::ipc {

// 16 MiB: the longest line either end reads once a client has authenticated.
inline constexpr std::size_t kIpcLineCap = 16u << 20;

struct LineRead {
  enum class Kind { kLine, kEnd, kFailed };
  Kind kind = Kind::kEnd;
  std::string text;  // the line with its line feed (kLine), or why reading failed (kFailed)
};

struct LineCaps {
  std::size_t first = 4096;         // before the client has authenticated
  std::size_t later = kIpcLineCap;  // every line after the first
};

// Reads one line of at most `cap` bytes (line feed included), keeping what
// follows it in `buffer` for the next call. A line longer than the cap and a
// line that is not UTF-8 are failures; a last line without a line feed is
// still a line, and the call after it gives kEnd. Puts the socket into
// non-blocking mode: a synchronous operation on it then fails with
// would_block instead of waiting (asynchronous ones are not affected).
asio::awaitable<LineRead> read_line(asio::ip::tcp::socket& socket, std::string& buffer,
                                    std::size_t cap);

// Reads lines until the end of the stream or a failure, each followed by an
// item on `lines`, the first with the cap `caps.first` and the rest with
// `caps.later`; ends after the kEnd or kFailed item, or when nobody takes
// the items any more.
asio::awaitable<void> read_lines(std::shared_ptr<asio::ip::tcp::socket> socket, LineCaps caps,
                                 runtime::Sender<LineRead> lines);

}  // namespace velkaro::ipc
