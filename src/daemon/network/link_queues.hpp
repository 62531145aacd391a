#pragma once

// What the handles of one peer link share with its writer: the input queue
// (a ring of fixed size, so that queueing a frame allocates nothing), the
// bulk slot, the end state and the writer's wake-up. One mutex guards the
// queues; the end state is a watch of its own, so that any task can wait on
// it.
//
// An input frame may also be written at once by the thread that sends it
// (a capture thread that routed a move itself), without waking the writer:
// only while the writer is parked with nothing queued, and then the sender
// holds the writer's place until its write is done. That place, taken and
// given back under the queues' mutex, is what keeps one write at a time on
// the stream and every frame in order; while a sender holds it the writer
// is not woken, and whatever was queued meanwhile wakes it when the place
// is given back.

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "daemon/network/write_now.hpp"
#include "runtime/queue.hpp"
#include "runtime/wait_list.hpp"
#include "runtime/watch.hpp"

namespace velkaro::daemon::network {

enum class LinkEndReason : std::uint8_t;
class LinkStream;

// A frame's payload, or the close marker (no value).
using LinkItem = std::optional<std::vector<std::uint8_t>>;

namespace detail {

inline constexpr std::uint8_t kLinkOpen = 0xff;

class LinkQueues : public std::enable_shared_from_this<LinkQueues> {
 public:
  LinkQueues(std::size_t input_capacity);
  LinkQueues(const LinkQueues&) = delete;
  LinkQueues& operator=(const LinkQueues&) = delete;

  // ---- the senders' side (any thread) ----
  runtime::TrySend try_push_input(LinkItem item);
  // Writes the frame of `payload` on the calling thread in the writer's
  // place when the writer is parked with nothing to do; kUnable otherwise
  // (the frame is then to be queued). A failed write records
  // ConnectionClosed; a partial one leaves the rest to the writer.
  WriteNow try_write_now(std::span<const std::uint8_t> payload);
  // Waits for room in the bulk slot; false when the link ended first or the
  // writer has stopped.
  asio::awaitable<bool> push_bulk(LinkItem item);
  // The last handle is gone: the writer ends once the input queue is empty.
  void close_senders();
  std::size_t input_size() const;

  // Records `reason` unless one is recorded already; true if it was. Wakes
  // the writer (and stops a write in progress) and every waiting bulk sender.
  bool record(LinkEndReason reason);
  std::optional<LinkEndReason> end_reason() const;
  runtime::WatchReceiver<std::uint8_t> subscribe_end() const { return end_.subscribe(); }

  // ---- the writer's side (on the connection's strand) ----
  // The stream that senders may write to in the writer's place; set before
  // the writer starts, and never again.
  void allow_writes_now(LinkStream* stream);
  enum class Next { kItem, kEnded, kInputClosed, kEmpty };
  // Whether a sender's write in the writer's place left bytes in the
  // stream, which go before anything queued; asked while the writer has
  // nothing under way, since senders write in its place only then.
  bool take_flush();
  // The end state first, then the input queue, then the bulk slot.
  Next take(LinkItem& out);
  // Parks the writer until `take` may give something other than kEmpty.
  // Allocates nothing: the writer's one handler waits in a slot of its own.
  asio::awaitable<void> wait_for_work();
  // What stops a write in progress when a reason is recorded; it must hand
  // the work to the writer's strand itself.
  void set_stop(std::function<void()> stop);
  // Refuses further frames and drops what is queued; waits for a sender's
  // write in the writer's place to be over, so that the stream may go.
  void writer_stopped();

 private:
  using RawHandler =
      asio::async_result<asio::use_awaitable_t<>, void(std::error_code)>::handler_type;
  // Buried, not destroyed, when a teardown drops it under a toolkit mutex.
  using Handler = runtime::detail::WakeHandler<RawHandler>;
  bool has_work_locked() const;
  void wake_writer_locked(std::optional<Handler>& out);
  static void resume(std::optional<Handler> h);

  mutable runtime::WakeMutex mu_;
  std::vector<LinkItem> ring_;  // fixed size: the input queue's capacity
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::optional<LinkItem> bulk_;
  bool senders_gone_ = false;
  bool writer_gone_ = false;
  bool ended_ = false;
  // A sender writes in the writer's place; what it left for the writer.
  LinkStream* now_stream_ = nullptr;
  bool writing_now_ = false;
  bool flush_ = false;
  std::optional<Handler> writer_;  // the parked writer
  std::function<void()> stop_;
  runtime::detail::WaitList bulk_waiting_;
  runtime::WatchSender<std::uint8_t> end_{kLinkOpen};
};

}  // namespace detail
}  // namespace velkaro::daemon::network
