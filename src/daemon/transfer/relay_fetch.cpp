#include "daemon/transfer/relay_fetch.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "core/protocol/message.hpp"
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

void forget_token(service::ClipboardShare& share, std::uint64_t token) {
  std::lock_guard lock(share.mu);
  share.serve_waiters.erase(token);
}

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

void close_both(network::TlsStream& a, network::TlsStream& b) {
  std::error_code ignored;
  a.lowest_layer().close(ignored);
  b.lowest_layer().close(ignored);
}

// One direction of a join: `from`'s bytes to `to` until `from` ends.
asio::awaitable<Result<void>> copy_one_way(network::TlsStream& from, network::TlsStream& to) {
  std::vector<std::uint8_t> buffer(kRelayBufferSize);
  for (;;) {
    std::error_code ec;
    const std::size_t got = co_await from.async_read_some(
        asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
    if (got > 0) {
      std::error_code wrote;
      co_await asio::async_write(to, asio::buffer(buffer.data(), got),
                                 asio::redirect_error(asio::use_awaitable, wrote));
      if (wrote) {
        close_both(from, to);
        co_return fail(network::io_error_text(wrote));
      }
    }
    if (!ec) continue;
    if (network::is_end_of_stream(ec)) {
      std::error_code ignored;
      to.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
      co_return Result<void>{};
    }
    close_both(from, to);
    co_return fail(network::io_error_text(ec));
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
  if (!co_await ask_owner(*share, owner, proto::ServeOfferMessage{offer, token})) {
    forget_token(*share, token);
    co_return fail(std::string(kOwnerGone));
  }
  auto arrived = co_await network::within(clock, clock.now() + kServeWait, receiver.receive());
  if (arrived && *arrived && **arrived) co_return std::move(**arrived);
  forget_token(*share, token);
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

}  // namespace velkaro::daemon::transfer
