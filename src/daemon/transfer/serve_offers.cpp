#include "daemon/transfer/serve_offers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "core/protocol/message_text.hpp"
#include "daemon/network/data_channel.hpp"
#include "daemon/network/data_stream.hpp"
#include "daemon/network/frame_io.hpp"
#include "daemon/transfer/file_lane.hpp"
#include "daemon/transfer/offered_file_texts.hpp"
#include "daemon/transfer/open_offered_file.hpp"

namespace velkaro::daemon::transfer {
namespace {

namespace proto = core::protocol;

std::optional<std::filesystem::path> look_up(files::OfferQueue& offers,
                                             const proto::DataRequest& request) {
  std::lock_guard lock(offers.mu);
  return files::find_offered_file(offers, request.offer, request.file);
}

asio::awaitable<Result<void>> write_block(network::DataStream& stream,
                                          std::span<const std::uint8_t> block) {
  std::error_code ec;
  co_await asio::async_write(stream, asio::buffer(block.data(), block.size()),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(network::io_error_text(ec));
  co_return Result<void>{};
}

// The answer to one request, made before any of it is sent: the file
// opened with its first block read, or the reason of a refusal.
struct Prepared {
  std::optional<OpenedStart> opened;
  std::string refusal;
};
// Nothing when the other side closed between two frames.
using NextRequest = Result<std::optional<Prepared>>;

// Reads the next request and prepares its answer, the first block going
// into `into`.
asio::awaitable<NextRequest> prepare_next(network::DataStream& stream,
                                          const std::shared_ptr<files::OfferQueue>& offers,
                                          std::span<std::uint8_t> into) {
  auto read = co_await network::read_data_message(stream);
  if (!read) co_return std::unexpected(std::move(read.error()));
  if (!*read) co_return std::optional<Prepared>{};
  const auto* request = std::get_if<proto::DataRequest>(&**read);
  if (!request) co_return fail(unexpected_on_serving(**read));
  auto path = offers ? look_up(*offers, *request) : std::nullopt;
  if (!path) co_return Prepared{std::nullopt, std::string(kNoLongerOffered)};
  auto opened =
      co_await open_offered_file_and_read(std::move(*path), request->size, request->offset, into);
  if (!opened) co_return Prepared{std::nullopt, opened.error().text()};
  co_return Prepared{std::move(*opened), {}};
}

// The two buffers of a serving connection: one is sent while the file is
// read into the other. Shared with the lane's reads, which may outlive the
// loop that queued them.
struct ServeBuffers {
  std::shared_ptr<std::vector<std::uint8_t>> storage =
      std::make_shared<std::vector<std::uint8_t>>(2 * kServeBufferSize);
  std::span<std::uint8_t> halves[2] = {std::span(*storage).first(kServeBufferSize),
                                       std::span(*storage).subspan(kServeBufferSize)};
};

// Sends the range whose first block is in buffer `filled`. Each block is
// written while the connection's file lane reads the next one into the
// other buffer, and a buffer is queued for reading again as soon as its
// block has left, so that when the file is the slower side the lane reads
// block after block without waiting for the connection. The file is never
// asked for more than the announced length, even if it has grown. Beside
// the last block the next request is read and prepared; `filled` then names
// the buffer that holds its first block.
asio::awaitable<NextRequest> send_range(network::DataStream& stream,
                                        const std::shared_ptr<files::OfferQueue>& offers,
                                        OpenedStart opened, ServeBuffers& buffers, int& filled,
                                        FileLane& lane) {
  using namespace asio::experimental::awaitable_operators;
  const std::shared_ptr<OfferedFile> file = std::move(opened.range.file);
  std::uint64_t unread = opened.range.length - opened.first;  // announced, not read yet
  std::uint64_t unasked = unread;                             // not asked of the lane yet
  struct Asked {
    int buffer;
    std::size_t size;
  };
  std::deque<Asked> asked;  // reads queued on the lane, in order
  auto ask = [&](int buffer) {
    if (unasked == 0) return;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(unasked, kServeBufferSize));
    auto read = [file, storage = buffers.storage,
                 into = buffers.halves[buffer].first(want)]() -> Result<std::size_t> {
      return file->read(into);
    };
    lane.queue(FileJob::read, std::move(read));
    asked.push_back({buffer, want});
    unasked -= want;
  };

  ask(1 - filled);
  auto block = buffers.halves[filled].first(opened.first);
  while (!block.empty()) {
    if (asked.empty()) {
      auto [wrote, next] = co_await (write_block(stream, block) &&
                                     prepare_next(stream, offers, buffers.halves[1 - filled]));
      if (!wrote) co_return std::unexpected(std::move(wrote.error()));
      filled = 1 - filled;
      co_return std::move(next);
    }
    if (auto wrote = co_await write_block(stream, block); !wrote) {
      co_return std::unexpected(std::move(wrote.error()));
    }
    ask(filled);  // its block has left
    auto read = co_await lane.next_outcome();
    const Asked done = asked.front();
    asked.pop_front();
    if (!read) co_return fail(cannot_read(file->name(), std::string(kBackgroundFailed)));
    if (!*read) co_return std::unexpected(std::move(read->error()));
    // A short read leaves the rest to be asked again; none at all is the
    // file's end.
    unasked += done.size - **read;
    unread -= **read;
    filled = done.buffer;
    block = buffers.halves[filled].first(**read);
  }
  if (unread > 0) co_return fail(std::string(kFileBecameShorter));
  // An empty range: nothing to send beside the next request.
  co_return co_await prepare_next(stream, offers, buffers.halves[filled]);
}

asio::awaitable<Result<void>> serve_requests(network::DataStream& stream,
                                             const std::shared_ptr<files::OfferQueue>& offers,
                                             ServeBuffers& buffers, FileLane& lane) {
  int filled = 0;
  auto next = co_await prepare_next(stream, offers, buffers.halves[filled]);
  for (;;) {
    if (!next) co_return std::unexpected(std::move(next.error()));
    if (!*next) co_return Result<void>{};
    Prepared answer = std::move(**next);
    if (!answer.opened) {
      const proto::DataMessage refused{proto::DataRefused{std::move(answer.refusal)}};
      if (auto sent = co_await network::send_data_message(stream, refused); !sent) co_return sent;
      next = co_await prepare_next(stream, offers, buffers.halves[filled]);
      continue;
    }
    const proto::DataMessage ready{proto::DataReady{answer.opened->range.length}};
    if (auto sent = co_await network::send_data_message(stream, ready); !sent) co_return sent;
    next = co_await send_range(stream, offers, std::move(*answer.opened), buffers, filled, lane);
  }
}

}  // namespace

std::string unexpected_on_serving(const proto::DataMessage& message) {
  return fmt::format("unexpected {} on a serving connection", proto::diagnostic_text(message));
}

asio::awaitable<Result<void>> serve_offer_requests(network::TlsStream& tls,
                                                   std::shared_ptr<files::OfferQueue> offers) {
  network::DataStream stream(tls);
  ServeBuffers buffers;
  FileLane lane(co_await asio::this_coro::executor);
  std::exception_ptr stopped;
  Result<void> served;
  try {
    served = co_await serve_requests(stream, offers, buffers, lane);
  } catch (...) {
    stopped = std::current_exception();
  }
  // No read of the connection's runs once it is let go, however it ended.
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await lane.settle();
  if (stopped) std::rethrow_exception(stopped);
  co_return served;
}

}  // namespace velkaro::daemon::transfer
