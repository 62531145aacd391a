#include "daemon/network/peer_link.hpp"

namespace velkaro::daemon::network {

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

asio::awaitable<Result<void>> LinkStream::write_frames(std::span<const std::uint8_t> bytes,
                                                       std::span<const std::size_t> ends,
                                                       WriteProgress& progress) {
  std::size_t begin = 0;
  for (const std::size_t end : ends) {
    auto written = co_await write_all(bytes.subspan(begin, end - begin));
    if (!written) co_return written;
    progress.written(end);
    begin = end;
  }
  co_return Result<void>{};
}

WriteNow LinkStream::write_now(std::span<const std::uint8_t>, std::string&) {
  return WriteNow::kUnable;
}

asio::awaitable<Result<void>> LinkStream::flush() { co_return Result<void>{}; }

PeerLink link_handle_clone(const PeerLink& link) { return link; }

bool link_set_close_reason(const PeerLink& link, LinkEndReason reason) {
  return link.shared().queues->record(reason);
}

std::optional<LinkEndReason> link_end_reason(const PeerLink& link) {
  return link.shared().queues->end_reason();
}

bool try_queue_frame(const PeerLink& link, std::vector<std::uint8_t> frame) {
  switch (link.shared().queues->try_write_now(frame)) {
    case WriteNow::kWritten:
    case WriteNow::kPartly:
      return true;
    case WriteNow::kFailed:
      return false;
    case WriteNow::kUnable:
      break;
  }
  switch (link.shared().queues->try_push_input(LinkItem(std::move(frame)))) {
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

// If the link ends while the frame waits for room, the frame is never written.
asio::awaitable<bool> queue_bulk_frame(PeerLink link, std::vector<std::uint8_t> frame) {
  if (link_end_reason(link)) co_return false;
  const bool sent = co_await link.shared().queues->push_bulk(LinkItem(std::move(frame)));
  co_return sent && !link_end_reason(link);
}

void link_close(const PeerLink& link) {
  if (link.shared().queues->try_push_input(LinkItem()) != runtime::TrySend::kSent) {
    link_set_close_reason(link, LinkEndReason::ServerEndedConnection);
  }
}

asio::awaitable<LinkEndReason> wait_link_change(PeerLink link) {
  auto watcher = link.shared().queues->subscribe_end();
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
