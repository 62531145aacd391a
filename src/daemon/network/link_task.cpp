#include <array>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <cstring>
#include <string>
#include <variant>

#include "daemon/network/network_log.hpp"
#include "daemon/network/peer_link.hpp"

namespace velkaro::daemon::network {
namespace {

// A buffer that held bigger frames (a topology, a clipboard chunk) is let go
// afterwards; input frames are far smaller.
constexpr std::size_t kKeptFrameBuffer = 64 * 1024;
// The frames queued when the writer wakes go out together, as one buffer, up
// to this many frames or bytes: a run ends soon enough for the writer to
// see a change of the link between runs as well.
constexpr std::size_t kRunFrames = 64;
constexpr std::size_t kRunBytes = 256 * 1024;

struct Writer final : WriteProgress {
  std::unique_ptr<LinkStream> stream;
  std::shared_ptr<detail::LinkQueues> queues;
  runtime::Clock* clock = nullptr;
  // The run of frames being written, each with its length prefix, one after
  // another: one buffer, reused from run to run so that writing allocates
  // nothing.
  std::vector<std::uint8_t> buffer;
  // Where each frame of the run ends in `buffer`, and the first one not yet
  // written whole.
  std::array<std::size_t, kRunFrames> ends{};
  std::size_t frames = 0;
  std::size_t next = 0;
  // When the frame being written must be done by.
  runtime::Clock::time_point deadline;
  // The time limit's timer with the system clock, on the writer's strand.
  std::optional<asio::steady_timer> limit;

  // Every frame has its own time limit, from the moment the one before it
  // went out.
  void written(std::size_t bytes) override {
    if (next == frames || bytes < ends[next]) return;
    while (next < frames && bytes >= ends[next]) ++next;
    deadline = clock->now() + kLinkWriteLimit;
  }
};

void append_frame(Writer& w, const std::vector<std::uint8_t>& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  const std::size_t at = w.buffer.size();
  w.buffer.resize(at + payload.size() + 4);
  std::uint8_t* out = w.buffer.data() + at;
  out[0] = static_cast<std::uint8_t>(n >> 24);
  out[1] = static_cast<std::uint8_t>(n >> 16);
  out[2] = static_cast<std::uint8_t>(n >> 8);
  out[3] = static_cast<std::uint8_t>(n);
  if (n != 0) std::memcpy(out + 4, payload.data(), payload.size());
  w.ends[w.frames++] = w.buffer.size();
}

// How a run of writes ended without a failure of the limit.
struct RunEnd {
  enum Kind { kIdle, kEnded, kClosed, kFailed } kind = kIdle;
  std::string error;  // kFailed: the stream's text
};

// Writes `item` and every frame queued behind it, until the queues are
// empty. The frames that are there when a run starts (up to its bounds)
// are taken in the queues' order, input before bulk, and written as one
// buffer. The end of the link is tried before every frame taken; frames
// taken ahead of it are then not written. Frames taken ahead of a close
// marker are written first.
asio::awaitable<RunEnd> write_run(Writer& w, LinkItem item) {
  for (;;) {
    w.buffer.clear();
    w.frames = 0;
    w.next = 0;
    append_frame(w, *item);
    item.reset();
    bool closing = false;
    while (w.frames < kRunFrames && w.buffer.size() < kRunBytes) {
      const auto next = w.queues->take(item);
      if (next == detail::LinkQueues::Next::kEmpty) break;
      if (next == detail::LinkQueues::Next::kEnded) co_return RunEnd{RunEnd::kEnded, {}};
      if (next == detail::LinkQueues::Next::kInputClosed || !item) {  // or the close marker
        closing = true;
        break;
      }
      append_frame(w, *item);
      item.reset();
    }
    w.deadline = w.clock->now() + kLinkWriteLimit;
    auto written = co_await w.stream->write_frames(
        w.buffer, std::span<const std::size_t>(w.ends.data(), w.frames), w);
    if (!written) co_return RunEnd{RunEnd::kFailed, written.error().text()};
    if (w.buffer.capacity() > kKeptFrameBuffer) w.buffer = {};
    if (closing) co_return RunEnd{RunEnd::kClosed, {}};
    switch (w.queues->take(item)) {
      case detail::LinkQueues::Next::kEmpty:
        co_return RunEnd{RunEnd::kIdle, {}};
      case detail::LinkQueues::Next::kEnded:
        co_return RunEnd{RunEnd::kEnded, {}};
      case detail::LinkQueues::Next::kInputClosed:
        co_return RunEnd{RunEnd::kClosed, {}};
      case detail::LinkQueues::Next::kItem:
        if (!item) co_return RunEnd{RunEnd::kClosed, {}};  // the close marker
        break;
    }
  }
}

// Sends what a sender's write in the writer's place left in the stream.
asio::awaitable<RunEnd> flush_run(Writer& w) {
  auto flushed = co_await w.stream->flush();
  if (!flushed) co_return RunEnd{RunEnd::kFailed, flushed.error().text()};
  co_return RunEnd{RunEnd::kIdle, {}};
}

// Completes when the frame being written has passed its deadline. The
// deadline moves with every frame written; the timer is set again only
// when it fires before the current deadline. A cancelled wait of the system
// clock throws, and an exception per run would cost more than the writes;
// so with that clock the wait is the writer's own timer (made once: making
// one looks up its service), whose cancellation is just an error code. A
// test's clock keeps its own wait.
asio::awaitable<void> write_limit(Writer& w) {
  for (;;) {
    const auto deadline = w.deadline;
    if (w.clock->now() >= deadline) co_return;
    if (!w.limit) {
      co_await w.clock->sleep_until(deadline);
      continue;
    }
    w.limit->expires_at(deadline);
    std::error_code ec;
    co_await w.limit->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;  // the race is over
  }
}

// Runs on the connection's strand, like everything else that touches the
// stream. Each run of writes races its time limit there; a reason recorded
// during a write cancels this coroutine (see spawn_link), which abandons
// the write.
asio::awaitable<void> link_task(std::shared_ptr<Writer> w) {
  using namespace asio::experimental::awaitable_operators;
  auto& queues = *w->queues;
  // However the writer ends (a cancelled wait throws), further frames are
  // refused and the queued ones dropped.
  struct StopOnExit {
    detail::LinkQueues& queues;
    ~StopOnExit() { queues.writer_stopped(); }
  } stop_on_exit{queues};
  // An empty queue parks the writer at once. Waking it costs a sender on a
  // runtime thread nothing but a place in that thread's own queue (see
  // LinkQueues::resume), and frames queued one after another before it runs
  // go out in one run. Looking at the queues again before parking would only
  // hand the strand back to the io_context each time, which wakes a
  // sleeping thread of the runtime for nothing.
  LinkItem item;
  for (;;) {
    const bool flush = queues.take_flush();
    const auto next = flush ? detail::LinkQueues::Next::kItem : queues.take(item);
    if (next == detail::LinkQueues::Next::kEmpty) {
      co_await queues.wait_for_work();
      continue;
    }
    if (next == detail::LinkQueues::Next::kEnded) break;
    if (next == detail::LinkQueues::Next::kInputClosed || (!flush && !item)) {  // the close marker
      queues.record(LinkEndReason::ServerEndedConnection);
      break;
    }
    w->deadline = w->clock->now() + kLinkWriteLimit;
    // Apart, not in a conditional expression: g++ 12 miscompiles a co_await
    // in each arm of one.
    std::variant<RunEnd, std::monostate> done;
    if (flush) {
      done = co_await (flush_run(*w) || write_limit(*w));
    } else {
      done = co_await (write_run(*w, std::move(item)) || write_limit(*w));
    }
    item.reset();
    if (queues.end_reason()) break;  // the end of the link is tried first
    if (done.index() == 1) {
      queues.record(LinkEndReason::ClientTookNoData);
      break;
    }
    const RunEnd& end = std::get<0>(done);
    if (end.kind == RunEnd::kIdle) continue;
    if (end.kind == RunEnd::kEnded) break;
    if (end.kind == RunEnd::kClosed) {
      queues.record(LinkEndReason::ServerEndedConnection);
      break;
    }
    link_log().debug("Writing to a client failed: {}", end.error);
    queues.record(LinkEndReason::ConnectionClosed);
    break;
  }
}

}  // namespace

PeerLink spawn_link(asio::any_io_executor ex, std::unique_ptr<LinkStream> stream,
                    runtime::Clock& clock) {
  auto queues = std::make_shared<detail::LinkQueues>(kInputQueueCapacity);
  auto heard = std::make_shared<detail::LastHeard>();
  heard->at = clock.now();

  auto writer = std::make_shared<Writer>();
  writer->stream = std::move(stream);
  writer->queues = queues;
  writer->clock = &clock;
  writer->buffer.reserve(4096);
  queues->allow_writes_now(writer->stream.get());
  if (&clock == &runtime::system_clock()) writer->limit.emplace(ex);

  // A recorded reason stops the writer on its strand, even in the middle of
  // a write. The signal lives until the writer's completion is done with it.
  auto stop = std::make_shared<asio::cancellation_signal>();
  queues->set_stop(
      [ex, stop] { asio::post(ex, [stop] { stop->emit(asio::cancellation_type::terminal); }); });
  // Stopped for a recorded reason, the writer may end by the cancellation:
  // that is no failure.
  std::weak_ptr<detail::LinkQueues> ending = queues;
  asio::co_spawn(ex, link_task(std::move(writer)),
                 asio::bind_cancellation_slot(stop->slot(), [stop, ending](std::exception_ptr e) {
                   if (!e) return;
                   if (auto q = ending.lock(); q && q->end_reason()) return;
                   link_log().error("The writer of a client link failed");
                 }));

  auto shared = std::make_shared<detail::LinkShared>();
  shared->queues = std::move(queues);
  shared->heard = std::move(heard);
  shared->clock = &clock;
  return PeerLink(std::move(shared));
}

}  // namespace velkaro::daemon::network
