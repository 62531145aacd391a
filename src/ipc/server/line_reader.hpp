#pragma once
// Reads the lines of one control connection in a task of its own and hands
// them over a queue, so that the connection can wait for a line and for an
// event at the same time without losing either.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "runtime/queue.hpp"

namespace velkaro::ipc::server {

struct LineRead {
  enum class Kind { kLine, kEnd, kFailed };
  Kind kind = Kind::kEnd;
  std::string text;  // the line with its line feed (kLine), or why reading failed (kFailed)
};

struct LineCaps {
  std::size_t first = 4096;       // before the client has authenticated
  std::size_t later = 16u << 20;  // every line after the first
};

// Whether `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing
// above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Reads lines until the end of the stream or a failure, each followed by an
// item on `lines`; ends after the kEnd or kFailed item, or when nobody takes
// the items any more. A line longer than its cap, and a line that is not
// UTF-8, are failures. A last line without a line feed is still a line.
asio::awaitable<void> read_lines(std::shared_ptr<asio::ip::tcp::socket> socket, LineCaps caps,
                                 runtime::Sender<LineRead> lines);

}  // namespace velkaro::ipc::server
