#include "daemon/transfer/file_lane.hpp"

#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/runtime.hpp"

namespace velkaro::daemon::transfer {

struct FileLane::Shared {
  explicit Shared(asio::any_io_executor ex)
      : home(std::move(ex)),
        jobs(asio::use_service<runtime::detail::BlockingJobs>(
            asio::query(home, asio::execution::context))) {}

  struct Queued {
    FileJob kind;
    LaneJob job;
  };

  asio::any_io_executor home;
  // Counts the lane's turns on the pool, so that a runtime going away waits
  // for the completions they post to it.
  runtime::detail::BlockingJobs& jobs;

  std::mutex mu;
  std::deque<Queued> queued;
  std::deque<LaneOutcome> outcomes;  // given, not yet taken
  bool running = false;              // a turn of the lane is on the pool
  bool failed = false;               // a failure's outcome is not taken yet
  bool closed = false;               // settled or let go: no more jobs
  std::move_only_function<void(LaneOutcome)> outcome_waiter;
  std::move_only_function<void()> idle_waiter;
};

namespace {

using Shared = FileLane::Shared;

bool is_failure(const LaneOutcome& outcome) { return !outcome || !*outcome; }

LaneOutcome run_one(Shared::Queued& queued) {
  try {
    if (file_job_fails(queued.kind)) return std::nullopt;
    return queued.job();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// One turn of the lane on a pool thread: runs queued jobs until none is left
// or a failure ends them, handing each outcome to its waiter or keeping it.
void run_turn(std::shared_ptr<Shared> s) {
  for (;;) {
    Shared::Queued next;
    {
      std::lock_guard lock(s->mu);
      if (s->queued.empty() || s->failed || s->closed) {
        s->running = false;
        if (s->idle_waiter) std::exchange(s->idle_waiter, nullptr)();
        // One who waits now waits for a job that will never answer (one
        // dropped behind a failure): nothing more comes.
        if (s->outcome_waiter) {
          s->failed = false;
          std::exchange(s->outcome_waiter, nullptr)(LaneOutcome{});
        }
        break;
      }
      next = std::move(s->queued.front());
      s->queued.pop_front();
    }
    LaneOutcome outcome = run_one(next);
    next.job = nullptr;  // what it held goes here, off the connection's thread
    std::deque<Shared::Queued> dropped;
    {
      std::lock_guard lock(s->mu);
      if (is_failure(outcome)) {
        s->failed = true;
        dropped.swap(s->queued);
      }
      if (s->outcome_waiter) {
        // Taken as it is handed over: its waiter cannot queue anything
        // before it has seen it.
        s->failed = false;
        std::exchange(s->outcome_waiter, nullptr)(std::move(outcome));
      } else {
        s->outcomes.push_back(std::move(outcome));
      }
    }
  }
  // The lane may be the last thing that holds the executor; it goes before
  // the turn is counted out, while the runtime still waits for it.
  auto& jobs = s->jobs;
  s.reset();
  jobs.end();
}

// Takes the next outcome if there is one to take. Called with the lock held.
std::optional<LaneOutcome> take_outcome(Shared& s) {
  if (!s.outcomes.empty()) {
    LaneOutcome outcome = std::move(s.outcomes.front());
    s.outcomes.pop_front();
    if (is_failure(outcome)) s.failed = false;
    return outcome;
  }
  // Nothing runs or waits to run that could give one.
  if (!s.running && (s.queued.empty() || s.failed || s.closed)) {
    s.failed = false;
    return LaneOutcome{};
  }
  return std::nullopt;
}

}  // namespace

FileLane::FileLane(asio::any_io_executor home)
    : shared_(std::make_shared<Shared>(std::move(home))) {}

FileLane::~FileLane() {
  std::deque<Shared::Queued> dropped;
  std::lock_guard lock(shared_->mu);
  shared_->closed = true;
  dropped.swap(shared_->queued);
}

void FileLane::queue(FileJob kind, LaneJob job) {
  {
    std::lock_guard lock(shared_->mu);
    if (shared_->failed || shared_->closed) return;
    shared_->queued.push_back({kind, std::move(job)});
    if (shared_->running) return;
    shared_->running = true;
  }
  shared_->jobs.begin();
  asio::post(runtime::blocking_pool(), [s = shared_]() mutable { run_turn(std::move(s)); });
}

asio::awaitable<LaneOutcome> FileLane::next_outcome() {
  std::optional<LaneOutcome> taken;
  {
    std::lock_guard lock(shared_->mu);
    taken = take_outcome(*shared_);
  }
  if (taken) co_return std::move(*taken);
  // Named apart from the co_await: g++ 12 destroys a temporary closure of a
  // co_await expression twice.
  auto wait = [s = shared_](auto handler) {
    // The awaiting coroutine resumes where it runs, never on a pool thread.
    auto ex = asio::get_associated_executor(handler, s->home);
    auto resume = [ex, h = std::move(handler)](LaneOutcome outcome) mutable {
      asio::post(ex, [h = std::move(h), outcome = std::move(outcome)]() mutable {
        std::move(h)(std::move(outcome));
      });
    };
    std::lock_guard lock(s->mu);
    if (auto taken = take_outcome(*s)) return resume(std::move(*taken));
    s->outcome_waiter = std::move(resume);
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(LaneOutcome)>(
      std::move(wait), asio::use_awaitable);
}

asio::awaitable<void> FileLane::settle() {
  std::deque<Shared::Queued> dropped;
  bool running = false;
  {
    std::lock_guard lock(shared_->mu);
    shared_->closed = true;
    dropped.swap(shared_->queued);
    running = shared_->running;
  }
  dropped.clear();
  if (!running) co_return;
  auto wait = [s = shared_](auto handler) {
    auto ex = asio::get_associated_executor(handler, s->home);
    auto resume = [ex, h = std::move(handler)]() mutable { asio::post(ex, std::move(h)); };
    std::lock_guard lock(s->mu);
    if (!s->running) return resume();
    s->idle_waiter = std::move(resume);
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(wait),
                                                                       asio::use_awaitable);
}

}  // namespace velkaro::daemon::transfer
