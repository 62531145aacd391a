#include "daemon/transfer/relay_fetch.hpp"

#include <exception>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/multiple_exceptions.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "core/protocol/message.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/network/data_channel.hpp"
#include "daemon/network/data_stream.hpp"
#include "daemon/network/deadline.hpp"
#include "daemon/network/frame_io.hpp"
#include "daemon/network/peer_link.hpp"
#include "daemon/security/random_number.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/queue.hpp"

namespace velkaro::daemon::transfer {
namespace {

namespace proto = core::protocol;
using StreamPtr = std::unique_ptr<network::TlsStream>;

// Removes the relay's token however the relay ends: with a connection (the
// hand-over removed it already), a failure, or its task stopped while it
// waits, so that no token outlives its relay.
class TokenKept {
 public:
  TokenKept(RelayShare& share, std::uint64_t token) : share_(share), token_(token) {}
  TokenKept(const TokenKept&) = delete;
  TokenKept& operator=(const TokenKept&) = delete;
  ~TokenKept() {
    std::lock_guard lock(share_.mu);
    share_.serve_waiters.erase(token_);
  }

 private:
  RelayShare& share_;
  std::uint64_t token_;
};

asio::awaitable<bool> ask_owner(RelayShare& share, MachineId owner, proto::ServeOfferMessage ask) {
  std::optional<network::PeerLink> link;
  if (share.clients) {
    auto table = co_await share.clients->lock();
    const auto entry = table->find(owner);
    if (entry != table->end()) link.emplace(network::link_handle_clone(entry->second.link));
  }
  if (!link) co_return false;
  co_return network::try_queue_frame(*link, proto::encode_message(proto::Message{ask}));
}

struct Block {
  std::size_t length = 0;
  std::error_code ec;  // the read's end: end of stream or a failure
};

// Runs on `from`'s strand. A read gives what the records that have come
// hold; what arrives meanwhile joins it, so that a long run of records is
// passed on in large writes. A failure closes both streams, which ends the
// write that runs beside it.
asio::awaitable<Block> read_block(network::DataStream from, network::TlsStream& to,
                                  std::span<std::uint8_t> into) {
  Block b;
  b.length = from.read_now(into);
  if (b.length == 0) {
    b.length = co_await from.async_read_some(asio::buffer(into.data(), into.size()),
                                             asio::redirect_error(asio::use_awaitable, b.ec));
  }
  while (!b.ec && b.length < into.size() && from.arrived()) {
    if (const auto now = from.read_now(into.subspan(b.length)); now > 0) {
      b.length += now;
      continue;
    }
    b.length +=
        co_await from.async_read_some(asio::buffer(into.data() + b.length, into.size() - b.length),
                                      asio::redirect_error(asio::use_awaitable, b.ec));
  }
  if (b.ec && !network::is_end_of_stream(b.ec)) {
    co_await network::close_stream(from.tls());
    co_await network::on_connection_strand(to, network::close_stream(to));
  }
  co_return b;
}

// Runs on `to`'s strand. A failure closes both streams, which ends the read
// that runs beside it.
asio::awaitable<std::error_code> write_block(network::TlsStream& from, network::DataStream to,
                                             std::span<const std::uint8_t> block) {
  std::error_code ec;
  co_await asio::async_write(to, asio::buffer(block.data(), block.size()),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    co_await network::close_stream(to.tls());
    co_await network::on_connection_strand(from, network::close_stream(from));
  }
  co_return ec;
}

asio::awaitable<void> close_both(network::TlsStream& a, network::TlsStream& b) {
  co_await network::on_connection_strand(a, network::close_stream(a));
  co_await network::on_connection_strand(b, network::close_stream(b));
}

asio::awaitable<void> shut_sending(network::TlsStream& to) {
  std::error_code ignored;
  to.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  co_return;
}

// Awaits both sides of `op`; when a stop ends both with an exception, the
// first goes on alone, so that the task ends as a stopped task does.
template <typename T>
asio::awaitable<T> alone(asio::awaitable<T> op) {
  try {
    co_return co_await std::move(op);
  } catch (const asio::multiple_exceptions& both) {
    std::rethrow_exception(both.first_exception());
  }
}

// A piece of one direction of a join: `length` bytes in slot `slot`, and
// the read's end after them (end of stream or a failure).
struct Filled {
  std::size_t slot = 0;
  std::size_t length = 0;
  std::error_code ended;
};

std::span<std::uint8_t> slot_of(std::span<std::uint8_t> buffer, std::size_t slot) {
  return buffer.subspan(slot * kRelaySlotSize, kRelaySlotSize);
}

// The reading side of one direction, on `from`'s strand: fills a free slot
// and hands it to the writing side, until `from` ends or the writing side
// is gone.
asio::awaitable<void> read_side(network::TlsStream& from, network::TlsStream& to,
                                std::span<std::uint8_t> buffer, runtime::Receiver<std::size_t> free,
                                runtime::Sender<Filled> filled) {
  const network::DataStream in(from);
  for (;;) {
    auto slot = co_await free.receive();
    if (!slot) co_return;
    const auto into = slot_of(buffer, *slot);
    const auto read = co_await read_block(in, to, into);
    const Filled piece{*slot, read.length, read.ec};
    const bool ended = static_cast<bool>(read.ec);
    if (!co_await filled.send(piece) || ended) co_return;
  }
}

// The writing side, on `to`'s strand: sends the filled slots in the order
// they were filled and gives each back once it is written. Ends at the
// read's end, after its last bytes, or at a failed write.
asio::awaitable<Result<void>> write_side(network::TlsStream& from, network::TlsStream& to,
                                         std::span<std::uint8_t> buffer,
                                         runtime::Sender<std::size_t> free,
                                         runtime::Receiver<Filled> filled) {
  const network::DataStream out(to);
  for (;;) {
    auto piece = co_await filled.receive();
    // The reading side cannot end without a last piece; this is a stop.
    if (!piece) co_return fail(network::io_error_text(asio::error::operation_aborted));
    if (piece->length > 0) {
      const auto block = slot_of(buffer, piece->slot).first(piece->length);
      if (const auto wrote = co_await write_block(from, out, block)) {
        co_return fail(network::io_error_text(wrote));
      }
    }
    if (network::is_end_of_stream(piece->ended)) {
      co_await shut_sending(to);
      co_return Result<void>{};
    }
    if (piece->ended) co_return fail(network::io_error_text(piece->ended));
    (void)free.try_send(piece->slot);
  }
}

// One direction of a join: `from`'s bytes to `to` until `from` ends. The
// direction's buffer is cut into slots that go round between a reading side
// on `from`'s strand and a writing side on `to`'s: each reads or writes as
// long as a slot is free or filled, without waiting for the other to finish
// a step, and the bytes leave in the order they came. A failure on either
// side closes both streams, which ends the other side too.
asio::awaitable<Result<void>> copy_one_way(network::TlsStream& from, network::TlsStream& to) {
  using namespace asio::experimental::awaitable_operators;
  std::vector<std::uint8_t> storage(kRelayBufferSize);
  const std::span<std::uint8_t> buffer(storage);
  auto [free_in, free_out] = runtime::bounded_queue<std::size_t>(kRelaySlots);
  auto [filled_in, filled_out] = runtime::bounded_queue<Filled>(kRelaySlots);
  for (std::size_t slot = 0; slot < kRelaySlots; ++slot) (void)free_in.try_send(slot);
  auto reading = network::on_connection_strand(
      from, read_side(from, to, buffer, std::move(free_out), std::move(filled_in)));
  auto writing = network::on_connection_strand(
      to, write_side(from, to, buffer, std::move(free_in), std::move(filled_out)));
  auto both = std::move(reading) && std::move(writing);
  auto wrote = co_await alone(std::move(both));
  if (!wrote) co_await close_both(from, to);
  co_return wrote;
}

}  // namespace

asio::awaitable<Result<StreamPtr>> relay_fetch(std::shared_ptr<RelayShare> share, MachineId owner,
                                               std::uint64_t offer, runtime::Clock& clock) {
  const auto drawn = security::random_u64();
  if (!drawn) co_return fail(drawn.error().context("Could not number the request to the owner"));
  const std::uint64_t token = *drawn;
  auto [sender, receiver] = runtime::oneshot<StreamPtr>();
  {
    std::lock_guard lock(share->mu);
    share->serve_waiters.insert_or_assign(token, ServeWait{owner, std::move(sender)});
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

void hand_over_serve(RelayShare& share, std::uint64_t token, MachineId machine, StreamPtr stream) {
  ServeWaiter waiter;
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
  auto directions = copy_one_way(a, b) && copy_one_way(b, a);
  auto [there, back] = co_await alone(std::move(directions));
  if (!there) co_return there;
  co_return back;
}

DataConnector relay_connector(std::shared_ptr<RelayShare> share, MachineId owner,
                              std::uint64_t offer) {
  return [share = std::move(share), owner, offer]() { return relay_fetch(share, owner, offer); };
}

}  // namespace velkaro::daemon::transfer
