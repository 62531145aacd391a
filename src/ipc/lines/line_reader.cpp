#include "ipc/lines/line_reader.hpp"

#include <algorithm>
#include <tuple>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/utf8.hpp"

namespace velkaro::ipc {

namespace {

constexpr std::size_t kReadChunk = 64u << 10;

LineRead failed(std::string text) { return LineRead{LineRead::Kind::kFailed, std::move(text)}; }

}  // namespace

asio::awaitable<LineRead> read_line(asio::ip::tcp::socket& socket, std::string& buffer,
                                    std::size_t cap) {
  // Every wait for more bytes is preceded by a read that does not wait: when
  // the peer's last bytes and its end of stream arrive together, Asio's
  // epoll reactor reports them once, and a wait after reading the bytes
  // alone would never see the end.
  std::error_code ec;
  if (!socket.non_blocking()) socket.non_blocking(true, ec);
  std::size_t scanned = 0;
  for (;;) {
    if (const auto lf = buffer.find('\n', scanned); lf != std::string::npos) {
      LineRead item{LineRead::Kind::kLine, buffer.substr(0, lf + 1)};
      buffer.erase(0, lf + 1);
      if (!runtime::is_valid_utf8(item.text))
        co_return failed("stream did not contain valid UTF-8");
      co_return item;
    }
    scanned = buffer.size();
    if (buffer.size() >= cap) {
      co_return failed("a line is longer than " + std::to_string(cap) + " bytes");
    }
    const std::size_t old = buffer.size();
    const std::size_t room = std::min(cap - old, kReadChunk);
    buffer.resize(old + room);
    auto space = asio::buffer(buffer.data() + old, room);
    std::size_t n = socket.read_some(space, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      std::tie(ec, n) =
          co_await socket.async_read_some(space, asio::experimental::as_tuple(asio::use_awaitable));
    }
    buffer.resize(old + n);
    if (ec == asio::error::eof) {
      if (buffer.empty()) co_return LineRead{LineRead::Kind::kEnd, {}};
      // The last line had no line feed; it is still a line, and a read after
      // it finds the end again with nothing left over.
      LineRead item{LineRead::Kind::kLine, std::move(buffer)};
      buffer.clear();
      if (!runtime::is_valid_utf8(item.text))
        co_return failed("stream did not contain valid UTF-8");
      co_return item;
    }
    if (ec) co_return failed(ec.message());
  }
}

asio::awaitable<void> read_lines(std::shared_ptr<asio::ip::tcp::socket> socket, LineCaps caps,
                                 runtime::Sender<LineRead> lines) {
  std::string buffer;
  std::size_t cap = caps.first;
  for (;;) {
    auto item = co_await read_line(*socket, buffer, cap);
    const bool stop = item.kind != LineRead::Kind::kLine;
    if (!co_await lines.send(std::move(item)) || stop) co_return;
    cap = caps.later;
  }
}

}  // namespace velkaro::ipc
