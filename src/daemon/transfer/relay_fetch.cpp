#include "daemon/transfer/relay_fetch.hpp"

#include <openssl/ssl.h>

#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "core/protocol/message.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/network/data_channel.hpp"
#include "daemon/network/deadline.hpp"
#include "daemon/network/frame_io.hpp"
#include "daemon/network/peer_link.hpp"
#include "daemon/security/random_number.hpp"
#include "runtime/oneshot.hpp"

namespace velkaro::daemon::transfer {
namespace {

namespace proto = core::protocol;
using StreamPtr = std::unique_ptr<network::TlsStream>;

// Removes the relay's token however the relay ends: with a connection (the
// hand-over removed it already), a failure, or its task stopped while it
// waits, so that no token outlives its relay.
class TokenKept {
 public:
  TokenKept(service::ClipboardShare& share, std::uint64_t token) : share_(share), token_(token) {}
  TokenKept(const TokenKept&) = delete;
  TokenKept& operator=(const TokenKept&) = delete;
  ~TokenKept() {
    std::lock_guard lock(share_.mu);
    share_.serve_waiters.erase(token_);
  }

 private:
  service::ClipboardShare& share_;
  std::uint64_t token_;
};

asio::awaitable<bool> ask_owner(service::ClipboardShare& share, MachineId owner,
                                proto::ServeOfferMessage ask) {
  std::optional<network::PeerLink> link;
  if (share.clients) {
    auto table = co_await share.clients->lock();
    const auto entry = table->find(owner);
    if (entry != table->end()) link.emplace(network::link_handle_clone(entry->second.link));
  }
  if (!link) co_return false;
  co_return network::try_queue_frame(*link, proto::encode_message(proto::Message{ask}));
}

// Whether bytes of `from` are there to be read without waiting for its peer:
// decrypted ones, or received ones.
bool arrived(network::TlsStream& from) {
  if (::SSL_pending(from.native_handle()) > 0) return true;
  std::error_code ec;
  return from.next_layer().available(ec) > 0 && !ec;
}

struct Block {
  std::size_t length = 0;
  std::error_code ec;  // the read's end: end of stream or a failure
};

// Runs on `from`'s strand. A read gives at most one TLS record; what has
// arrived already joins it, so that a long run of records is passed on in
// large writes. A failure closes both streams, which ends the write that runs
// beside it.
asio::awaitable<Block> read_block(network::TlsStream& from, network::TlsStream& to,
                                  std::span<std::uint8_t> into) {
  Block b;
  b.length = co_await from.async_read_some(asio::buffer(into.data(), into.size()),
                                           asio::redirect_error(asio::use_awaitable, b.ec));
  while (!b.ec && b.length < into.size() && arrived(from)) {
    b.length +=
        co_await from.async_read_some(asio::buffer(into.data() + b.length, into.size() - b.length),
                                      asio::redirect_error(asio::use_awaitable, b.ec));
  }
  if (b.ec && !network::is_end_of_stream(b.ec)) {
    co_await network::close_stream(from);
    co_await network::on_connection_strand(to, network::close_stream(to));
  }
  co_return b;
}

// Runs on `to`'s strand. A failure closes both streams, which ends the read
// that runs beside it.
asio::awaitable<std::error_code> write_block(network::TlsStream& from, network::TlsStream& to,
                                             std::span<const std::uint8_t> block) {
  std::error_code ec;
  co_await asio::async_write(to, asio::buffer(block.data(), block.size()),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    co_await network::close_stream(to);
    co_await network::on_connection_strand(from, network::close_stream(from));
  }
  co_return ec;
}

asio::awaitable<bool> shut_sending(network::TlsStream& to) {
  std::error_code ignored;
  to.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  co_return true;
}

asio::awaitable<void> close_both(network::TlsStream& a, network::TlsStream& b) {
  co_await network::on_connection_strand(a, network::close_stream(a));
  co_await network::on_connection_strand(b, network::close_stream(b));
}

// One direction of a join: `from`'s bytes to `to` until `from` ends. Each
// stream is used on its own strand only, so that reading one and writing the
// other run side by side: the buffer's two halves take turns, one written
// while the next block is read into the other.
asio::awaitable<Result<void>> copy_one_way(network::TlsStream& from, network::TlsStream& to) {
  using namespace asio::experimental::awaitable_operators;
  std::vector<std::uint8_t> buffer(kRelayBufferSize);
  const std::span<std::uint8_t> halves[2] = {std::span(buffer).first(kRelayBufferSize / 2),
                                             std::span(buffer).subspan(kRelayBufferSize / 2)};
  int current = 0;
  auto read = co_await network::on_connection_strand(from, read_block(from, to, halves[current]));
  for (;;) {
    const auto block = halves[current].first(read.length);
    const auto ended = read.ec;
    std::error_code wrote;
    if (ended) {
      if (!block.empty())
        wrote = co_await network::on_connection_strand(to, write_block(from, to, block));
    } else {
      auto [w, r] =
          co_await (network::on_connection_strand(to, write_block(from, to, block)) &&
                    network::on_connection_strand(from, read_block(from, to, halves[1 - current])));
      wrote = w;
      read = r;
      current = 1 - current;
    }
    if (wrote) {
      co_await close_both(from, to);
      co_return fail(network::io_error_text(wrote));
    }
    if (!ended) continue;
    if (network::is_end_of_stream(ended)) {
      co_await network::on_connection_strand(to, shut_sending(to));
      co_return Result<void>{};
    }
    co_await close_both(from, to);
    co_return fail(network::io_error_text(ended));
  }
}

}  // namespace

asio::awaitable<Result<StreamPtr>> relay_fetch(std::shared_ptr<service::ClipboardShare> share,
                                               MachineId owner, std::uint64_t offer,
                                               runtime::Clock& clock) {
  const std::uint64_t token = security::random_u64();
  auto [sender, receiver] = runtime::oneshot<StreamPtr>();
  {
    std::lock_guard lock(share->mu);
    share->serve_waiters.insert_or_assign(token, service::ServeWait{owner, std::move(sender)});
  }
  const TokenKept kept(*share, token);
  const proto::ServeOfferMessage ask{offer, token};
  if (!co_await ask_owner(*share, owner, ask)) {
    co_return fail(std::string(kOwnerGone));
  }
  auto arrived = co_await network::within(clock, clock.now() + kServeWait, receiver.receive());
  if (arrived && *arrived && **arrived) co_return std::move(**arrived);
  co_return fail(std::string(kOwnerSilent));
}

void hand_over_serve(service::ClipboardShare& share, std::uint64_t token, MachineId machine,
                     StreamPtr stream) {
  service::ServeWaiter waiter;
  {
    std::lock_guard lock(share.mu);
    const auto found = share.serve_waiters.find(token);
    if (found == share.serve_waiters.end() || found->second.owner != machine) return;
    waiter = std::move(found->second.waiter);
    share.serve_waiters.erase(found);
  }
  // A relay that gave up meanwhile has dropped its receiver; the stream then
  // goes with the failed send.
  waiter.send(std::move(stream));
}

asio::awaitable<Result<void>> join_streams(network::TlsStream& a, network::TlsStream& b) {
  using namespace asio::experimental::awaitable_operators;
  auto [there, back] = co_await (copy_one_way(a, b) && copy_one_way(b, a));
  if (!there) co_return there;
  co_return back;
}

DataConnector relay_connector(std::shared_ptr<service::ClipboardShare> share, MachineId owner,
                              std::uint64_t offer) {
  return [share = std::move(share), owner, offer]() { return relay_fetch(share, owner, offer); };
}

}  // namespace velkaro::daemon::transfer
