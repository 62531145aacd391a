#pragma once

// The server's outgoing link to one client: the only path by which anything
// is sent to it. Two bounded queues feed one writer task: input frames
// (1024, senders never wait; a full queue ends the link) always go before
// bulk frames (1, senders wait for room). The link ends exactly once; the
// first recorded reason wins and every waiter learns it.
//
// The writer runs on the connection's strand, beside the session's reader,
// and races each run of writes against its time limit there. An input frame
// sent while the writer has nothing to do is written at once by the sending
// thread instead (see LinkQueues). Queueing and writing an input frame
// allocate nothing past the frame itself.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/network/link_queues.hpp"
#include "daemon/network/write_now.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"
#include "runtime/watch.hpp"

namespace velkaro::daemon::network {

enum class LinkEndReason : std::uint8_t {
  ConnectionClosed = 0,
  ClientTookNoData = 1,
  ClientFellBehind = 2,
  ClientStoppedAnswering = 3,
  MachineConnectedAgain = 4,
  ServerEndedConnection = 5,
};
std::string_view link_end_text(LinkEndReason reason);

inline constexpr std::size_t kInputQueueCapacity = 1024;
inline constexpr std::size_t kBulkQueueCapacity = 1;
inline constexpr std::chrono::seconds kLinkWriteLimit{2};

// Learns how far a write of several frames has come: `bytes` in all so far.
class WriteProgress {
 public:
  virtual void written(std::size_t bytes) = 0;

 protected:
  ~WriteProgress() = default;
};

// Where the writer puts whole frames (length prefix included). Every call
// comes from the connection's strand, the one its reader runs on.
class LinkStream {
 public:
  virtual ~LinkStream() = default;
  // Writes one frame. Fails with the stream's text. Cancelling the awaiting
  // coroutine abandons the write (the time limit and the end of the link do
  // so).
  virtual asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) = 0;
  // Writes a run of whole frames that lie one after another in `bytes`
  // (`ends`: where each one ends), telling `progress` after every part that
  // went out. The streams of the daemon write the run as one buffer; this
  // one writes the frames one by one with write_all.
  virtual asio::awaitable<Result<void>> write_frames(std::span<const std::uint8_t> bytes,
                                                     std::span<const std::size_t> ends,
                                                     WriteProgress& progress);
  // Abandons every operation in progress on the stream.
  virtual void cancel() = 0;
  // Writes one whole frame on the calling thread, any thread, without
  // waiting, while no other write is under way; `failure` gets the stream's
  // text when it fails. A stream that cannot gives kUnable, as this one does.
  virtual WriteNow write_now(std::span<const std::uint8_t> frame, std::string& failure);
  // Sends what a partial `write_now` left, waiting as long as that takes.
  virtual asio::awaitable<Result<void>> flush();
};

namespace detail {
struct LastHeard {
  std::mutex mu;
  runtime::Clock::time_point at;
};
// Held by the handles only: when the last one goes, the queues close.
struct LinkShared {
  std::shared_ptr<LinkQueues> queues;
  std::shared_ptr<LastHeard> heard;
  runtime::Clock* clock = nullptr;
  LinkShared() = default;
  LinkShared(const LinkShared&) = delete;
  LinkShared& operator=(const LinkShared&) = delete;
  ~LinkShared() {
    if (queues) queues->close_senders();
  }
};
}  // namespace detail

// A handle; copies refer to the same link. When the last handle goes, both
// queues close and the writer stops.
class PeerLink {
 public:
  explicit PeerLink(std::shared_ptr<detail::LinkShared> s) : s_(std::move(s)) {}
  detail::LinkShared& shared() const { return *s_; }

 private:
  std::shared_ptr<detail::LinkShared> s_;
};

// Starts the writer on `ex` and returns the link's first handle. `ex` is the
// connection's strand: the session reads the same stream on it, so that the
// stream sees one operation at a time.
PeerLink spawn_link(asio::any_io_executor ex, std::unique_ptr<LinkStream> stream,
                    runtime::Clock& clock = runtime::system_clock());
PeerLink link_handle_clone(const PeerLink& link);

// Sends an input frame without waiting: written at once when the writer has
// nothing to do, queued otherwise; false when it was dropped.
bool try_queue_frame(const PeerLink& link, std::vector<std::uint8_t> frame);
// Queues a bulk frame, waiting for room; false when the link ended first.
asio::awaitable<bool> queue_bulk_frame(PeerLink link, std::vector<std::uint8_t> frame);
// Ends the link after what is queued on the input queue.
void link_close(const PeerLink& link);
// Records `reason` unless one is recorded already; true if it was recorded.
bool link_set_close_reason(const PeerLink& link, LinkEndReason reason);
// The recorded reason, once there is one.
std::optional<LinkEndReason> link_end_reason(const PeerLink& link);
asio::awaitable<LinkEndReason> wait_link_change(PeerLink link);
void mark_link_heard(const PeerLink& link);
runtime::Clock::time_point link_last_heard(const PeerLink& link);

// Records ConnectionClosed when the session that owns it ends, however it ends.
class LinkGuard {
 public:
  explicit LinkGuard(PeerLink link) : link_(std::move(link)) {}
  LinkGuard(const LinkGuard&) = delete;
  LinkGuard& operator=(const LinkGuard&) = delete;
  ~LinkGuard() { link_set_close_reason(link_, LinkEndReason::ConnectionClosed); }
  const PeerLink& link() const { return link_; }

 private:
  PeerLink link_;
};

}  // namespace velkaro::daemon::network
