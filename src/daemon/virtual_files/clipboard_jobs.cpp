#include "daemon/virtual_files/clipboard_jobs.hpp"

#include <condition_variable>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

namespace velkaro::daemon::virtual_files {

MessageStep classify_message(int get_result, bool for_window, std::uint32_t message) {
  if (get_result == 0 || get_result == -1) return MessageStep::kEnd;
  if (message == kWakeMessage && !for_window) return MessageStep::kWake;
  return MessageStep::kDispatch;
}

void run_clipboard_thread(MessageSource& source, runtime::Sender<ClipboardReady>& ready,
                          runtime::Receiver<ClipboardJob>& jobs) {
  auto prepared = source.prepare();
  if (!prepared) {
    ready.try_send(std::unexpected(std::move(prepared.error())));
    return;
  }
  ready.try_send(*prepared);
  ready.reset();
  while (source.next_message()) {
    while (auto job = jobs.try_receive()) (*job)();
  }
}

namespace {

// What one post and its job share.
struct PostSlot {
  enum class State { kQueued, kRunning, kAnswered, kDropped, kAbandoned };
  std::mutex mu;
  std::condition_variable changed;
  State state = State::kQueued;
  Result<void> reply;
};
using State = PostSlot::State;

// The job of one post: writes its content unless its poster gave up first.
// A job dropped unrun tells its poster so.
class SetClipboardJob {
 public:
  SetClipboardJob(std::shared_ptr<PostSlot> slot, VirtualContent content,
                  std::shared_ptr<const ClipboardSystem> system)
      : slot_(std::move(slot)), content_(std::move(content)), system_(std::move(system)) {}
  SetClipboardJob(SetClipboardJob&&) noexcept = default;
  SetClipboardJob& operator=(SetClipboardJob&&) = delete;
  ~SetClipboardJob() {
    if (!slot_) return;
    std::lock_guard lock(slot_->mu);
    if (slot_->state == State::kQueued) slot_->state = State::kDropped;
    slot_->changed.notify_all();
  }

  void operator()() {
    auto slot = std::move(slot_);
    if (!slot) return;
    {
      std::lock_guard lock(slot->mu);
      if (slot->state != State::kQueued) return;  // abandoned: the content goes with the job
      slot->state = State::kRunning;
    }
    Result<void> result;
    try {
      result = system_->write(std::move(content_));
    } catch (const std::exception& e) {
      result = fail(e.what());
    } catch (...) {
      result = fail("the clipboard write failed");
    }
    std::lock_guard lock(slot->mu);
    slot->state = State::kAnswered;
    slot->reply = std::move(result);
    slot->changed.notify_all();
  }

 private:
  std::shared_ptr<PostSlot> slot_;
  VirtualContent content_;
  std::shared_ptr<const ClipboardSystem> system_;
};

// Blocks the calling thread, which runs no runtime, until the report comes
// or its queue ends.
std::optional<ClipboardReady> wait_for_report(runtime::Receiver<ClipboardReady>& report) {
  asio::io_context io;
  std::optional<ClipboardReady> got;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { got = co_await report.receive(); }, asio::detached);
  io.run();
  return got;
}

}  // namespace

std::expected<StartedThread, std::string> start_clipboard_thread(
    std::shared_ptr<const ClipboardSystem> system) {
  auto [ready_tx, ready_rx] = runtime::unbounded_queue<ClipboardReady>();
  auto [jobs_tx, jobs_rx] = runtime::unbounded_queue<ClipboardJob>();
  ClipboardLoop loop = [system](runtime::Sender<ClipboardReady>& ready,
                                runtime::Receiver<ClipboardJob>& jobs) {
    auto source = system->make_source();
    if (source) run_clipboard_thread(*source, ready, jobs);
  };
  try {
    std::thread(clipboard_thread_entry,
                ClipboardThreadStart{{std::move(ready_tx), std::move(jobs_rx)}, std::move(loop)})
        .detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  auto report = wait_for_report(ready_rx);
  if (!report) return std::unexpected(std::string(kClosedReport));
  if (!*report) return std::unexpected(std::move(report->error()));
  return StartedThread{std::move(jobs_tx), **report};
}

ClipboardThread::ClipboardThread(ClipboardSystem system)
    : system_(std::make_shared<const ClipboardSystem>(std::move(system))) {}

Result<void> ClipboardThread::post(VirtualContent content) {
  std::call_once(once_, [this] { started_ = start_clipboard_thread(system_); });
  if (!started_) return fail(started_.error());
  auto slot = std::make_shared<PostSlot>();
  if (started_->jobs.try_send(SetClipboardJob(slot, std::move(content), system_)) ==
      runtime::TrySend::kClosed) {
    return fail(std::string(kThreadEnded));
  }
  auto woken = system_->wake(started_->thread_id);
  const auto deadline = std::chrono::steady_clock::now() + system_->answer_wait;
  std::unique_lock lock(slot->mu);
  if (woken) {
    slot->changed.wait_until(lock, deadline, [&] {
      return slot->state == State::kAnswered || slot->state == State::kDropped;
    });
  }
  if (slot->state == State::kQueued) {
    // Given up on: the thread skips the job when it comes to it.
    slot->state = State::kAbandoned;
    if (!woken) return fail(std::move(woken.error()));
    return fail(std::string(kThreadDidNotAnswer));
  }
  // A write that has begun runs to its end; its answer is the true one.
  slot->changed.wait(lock, [&] { return slot->state != State::kRunning; });
  if (slot->state == State::kDropped) return fail(std::string(kThreadDidNotAnswer));
  return std::move(slot->reply);
}

std::int32_t set_clipboard_retrying(const std::function<std::int32_t()>& set,
                                    const std::function<void(std::chrono::milliseconds)>& pause) {
  for (int call = 1;; ++call) {
    const std::int32_t result = set();
    if (result != kClipboardCantOpen || call == kClipboardSetCalls) return result;
    pause(kClipboardSetPause);
  }
}

}  // namespace velkaro::daemon::virtual_files
