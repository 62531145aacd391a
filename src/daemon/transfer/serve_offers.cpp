#include "daemon/transfer/serve_offers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/buffer.hpp>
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
// buffer, a whole buffer at a time: blocks from the file cache are read
// without leaving the connection's thread, and each write hands TLS as much
// as a plain copy from memory would.
asio::awaitable<Result<void>> send_range(network::TlsStream& stream, OpenedRange range) {
  if (range.length == 0) co_return Result<void>{};
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(range.length, kServeBufferSize)));
  std::uint64_t left = range.length;
  while (left > 0) {
    const auto want = std::min<std::uint64_t>(left, buffer.size());
    auto got = co_await read_offered_file(*range.file, std::span(buffer).first(want));
    if (!got) co_return std::unexpected(std::move(got.error()));
    if (*got == 0) co_return fail(std::string(kFileBecameShorter));
    left -= *got;
    auto wrote = co_await write_block(stream, std::span(buffer).first(*got));
    if (!wrote) co_return wrote;
  }
  co_return Result<void>{};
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
