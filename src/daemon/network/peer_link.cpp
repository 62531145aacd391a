#include "daemon/network/peer_link.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "runtime/oneshot.hpp"
#include "runtime/select.hpp"

namespace velkaro::daemon::network {
namespace {

asio::awaitable<void> send_and_report(runtime::Sender<LinkItem> tx, LinkItem item,
                                      runtime::OneshotSender<bool> done) {
  const bool sent = co_await tx.send(std::move(item));
  done.send(sent);
}

}  // namespace

std::string_view link_end_text(LinkEndReason reason) {
  switch (reason) {
    case LinkEndReason::ConnectionClosed:
      return "the connection closed";
    case LinkEndReason::ClientTookNoData:
      return "the client took no data";
    case LinkEndReason::ClientFellBehind:
      return "the client fell behind with its input";
    case LinkEndReason::ClientStoppedAnswering:
      return "the client stopped answering";
    case LinkEndReason::MachineConnectedAgain:
      return "the machine connected again";
    case LinkEndReason::ServerEndedConnection:
      return "the server ended the connection";
  }
  return "the connection closed";
}

PeerLink link_handle_clone(const PeerLink& link) { return link; }

bool link_set_close_reason(const PeerLink& link, LinkEndReason reason) {
  return link.shared().end->send_if_modified([reason](std::uint8_t& v) {
    if (v != detail::kLinkOpen) return false;
    v = static_cast<std::uint8_t>(reason);
    return true;
  });
}

std::optional<LinkEndReason> link_end_reason(const PeerLink& link) {
  const std::uint8_t v = link.shared().end->borrow();
  if (v == detail::kLinkOpen) return std::nullopt;
  return static_cast<LinkEndReason>(v);
}

bool try_queue_frame(const PeerLink& link, std::vector<std::uint8_t> frame) {
  switch (link.shared().input.try_send(LinkItem(std::move(frame)))) {
    case runtime::TrySend::kSent:
      return true;
    case runtime::TrySend::kFull:
      link_set_close_reason(link, LinkEndReason::ClientFellBehind);
      return false;
    case runtime::TrySend::kClosed:
      return false;
  }
  return false;
}

asio::awaitable<bool> queue_bulk_frame(PeerLink link, std::vector<std::uint8_t> frame) {
  if (link_end_reason(link)) co_return false;
  auto watcher = link.shared().end->subscribe();
  auto [done_tx, done_rx] = runtime::oneshot<bool>();
  auto ex = co_await asio::this_coro::executor;
  // If the link ends first, the waiting send fails when the writer closes
  // the queue, so the frame is never written.
  asio::co_spawn(
      ex, send_and_report(link.shared().bulk, LinkItem(std::move(frame)), std::move(done_tx)),
      asio::detached);
  for (;;) {
    if (link_end_reason(link)) co_return false;
    auto ended = runtime::on_changed(watcher);
    auto sent = runtime::on_reply(done_rx);
    if (co_await runtime::select(runtime::SelectOrder::kFixed, ended, sent) == 1) {
      co_return sent.value.value_or(false) && !link_end_reason(link);
    }
  }
}

void link_close(const PeerLink& link) {
  if (link.shared().input.try_send(LinkItem()) != runtime::TrySend::kSent) {
    link_set_close_reason(link, LinkEndReason::ServerEndedConnection);
  }
}

asio::awaitable<LinkEndReason> wait_link_change(PeerLink link) {
  auto watcher = link.shared().end->subscribe();
  for (;;) {
    const std::uint8_t v = watcher.borrow();
    if (v != detail::kLinkOpen) co_return static_cast<LinkEndReason>(v);
    if (!co_await watcher.changed()) co_return LinkEndReason::ConnectionClosed;
  }
}

void mark_link_heard(const PeerLink& link) {
  auto& h = *link.shared().heard;
  std::lock_guard lock(h.mu);
  h.at = link.shared().clock->now();
}

runtime::Clock::time_point link_last_heard(const PeerLink& link) {
  auto& h = *link.shared().heard;
  std::lock_guard lock(h.mu);
  return h.at;
}

}  // namespace velkaro::daemon::network
