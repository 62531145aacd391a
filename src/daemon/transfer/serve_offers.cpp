#include "daemon/transfer/serve_offers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "core/protocol/message_text.hpp"
#include "daemon/network/data_channel.hpp"
#include "daemon/network/frame_io.hpp"
#include "daemon/transfer/open_offered_file.hpp"

namespace velkaro::daemon::transfer {
namespace {

namespace proto = core::protocol;

std::optional<std::filesystem::path> look_up(clipboard::OfferQueue& offers,
                                             const proto::DataRequest& request) {
  std::lock_guard lock(offers.mu);
  return clipboard::find_offered_file(offers, request.offer, request.file);
}

asio::awaitable<Result<void>> write_block(network::TlsStream& stream,
                                          std::span<const std::uint8_t> block) {
  std::error_code ec;
  co_await asio::async_write(stream, asio::buffer(block.data(), block.size()),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(network::io_error_text(ec));
  co_return Result<void>{};
}

// Copies exactly `length` bytes of the file to the stream through one
// buffer. Its two halves take turns: while one is written, the next block of
// the file is read into the other.
asio::awaitable<Result<void>> send_range(network::TlsStream& stream, OpenedRange range) {
  using namespace asio::experimental::awaitable_operators;
  if (range.length == 0) co_return Result<void>{};
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(range.length, kServeBufferSize)));
  const std::size_t half = (buffer.size() + 1) / 2;
  const std::span<std::uint8_t> halves[2] = {std::span(buffer).first(half),
                                             std::span(buffer).subspan(half)};
  auto next_block = [&](int h, std::uint64_t left) {
    const auto want = std::min<std::uint64_t>(left, halves[h].size());
    return read_offered_file(*range.file, halves[h].first(static_cast<std::size_t>(want)));
  };
  std::uint64_t left = range.length;
  int current = 0;
  auto got = co_await next_block(current, left);
  for (;;) {
    if (!got) co_return std::unexpected(std::move(got.error()));
    if (*got == 0) co_return fail(std::string(kFileBecameShorter));
    const auto block = halves[current].first(*got);
    left -= *got;
    if (left == 0) co_return co_await write_block(stream, block);
    auto [wrote, read] = co_await (write_block(stream, block) && next_block(1 - current, left));
    if (!wrote) co_return wrote;
    got = std::move(read);
    current = 1 - current;
  }
}

}  // namespace

std::string unexpected_on_serving(const proto::DataMessage& message) {
  return fmt::format("unexpected {} on a serving connection", proto::diagnostic_text(message));
}

asio::awaitable<Result<void>> serve_offer_requests(network::TlsStream& stream,
                                                   std::shared_ptr<clipboard::OfferQueue> offers) {
  for (;;) {
    auto read = co_await network::read_data_message(stream);
    if (!read) co_return std::unexpected(std::move(read.error()));
    if (!*read) co_return Result<void>{};
    const auto* request = std::get_if<proto::DataRequest>(&**read);
    if (!request) co_return fail(unexpected_on_serving(**read));

    auto path = offers ? look_up(*offers, *request) : std::nullopt;
    if (!path) {
      const proto::DataMessage refused{proto::DataRefused{std::string(kNoLongerOffered)}};
      auto sent = co_await network::send_data_message(stream, refused);
      if (!sent) co_return sent;
      continue;
    }
    auto opened = co_await open_offered_file(std::move(*path), request->size, request->offset);
    if (!opened) {
      const proto::DataMessage refused{proto::DataRefused{opened.error().text()}};
      auto sent = co_await network::send_data_message(stream, refused);
      if (!sent) co_return sent;
      continue;
    }
    const proto::DataMessage ready{proto::DataReady{opened->length}};
    auto sent = co_await network::send_data_message(stream, ready);
    if (!sent) co_return sent;
    auto copied = co_await send_range(stream, std::move(*opened));
    if (!copied) co_return copied;
  }
}

}  // namespace velkaro::daemon::transfer
