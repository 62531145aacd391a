#pragma once

// The async runtime: one io_context run by several threads, tasks as
// coroutines, and a pool for blocking work that must not stall it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "runtime/thread_priority.hpp"

namespace velkaro::runtime {

// Where a runtime runs the input path (the client's link to its server).
// kOwnThread: on one thread of its own, apart from the threads that run
// everything else, so that no other work (a copy being received, say)
// queues in front of a frame of input, and a frame never has to wake one of
// the other threads to be handled.
// kOwnProcessor: as kOwnThread, and where the process may run on four
// processors or more, one of them is kept for the threads that carry input
// and the runtime's other threads keep off it (see ProcessorForInput): for
// the daemon's one runtime, made on its main thread before any other.
enum class InputPath { kShared, kOwnThread, kOwnProcessor };

class Runtime {
 public:
  // `threads` 0 means one per logical processor the process may run on.
  explicit Runtime(unsigned threads = 0, InputPath input = InputPath::kShared);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }
  unsigned thread_count() const { return static_cast<unsigned>(threads_.size()); }

  // Runs `task` until it completes, on the runtime's threads, and returns
  // its value; an exception from the task is rethrown here.
  template <typename T>
  T block_on(asio::awaitable<T> task) {
    auto fut = asio::co_spawn(asio::make_strand(io_), std::move(task), asio::use_future);
    return fut.get();
  }

  void stop();

  // Lets the threads run until no task is left, at most `limit`, then stops
  // and joins them. True when every task had ended by then; the runtime can
  // then be destroyed without tearing down a task that still waits.
  bool wind_down(std::chrono::milliseconds limit);

 private:
  void join_input_thread();

  // Before every thread: they start on the processors it leaves.
  std::optional<ProcessorForInput> kept_for_input_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
  // With an input path of its own: its context and its thread.
  // Declared after io_, so that it goes first: what is left in it may still
  // count as work of io_.
  std::unique_ptr<asio::io_context> input_io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> input_work_;
  std::thread input_thread_;
};

// The executor that the input path runs on for work that runs on `ex`: the
// input thread of the runtime behind `ex` when it has one, otherwise `ex`
// itself, and the input path shares the threads of everything else.
asio::any_io_executor input_executor_of(const asio::any_io_executor& ex);

// Starts `task` detached on a strand of its own. A failure that escapes the
// task is logged (it names `name`); cancellation is not a failure.
void spawn(asio::any_io_executor ex, asio::awaitable<void> task, std::string name);

// The process-wide pool for blocking work (file dialogs, clipboard calls,
// DNS lookups of the system resolver).
asio::thread_pool& blocking_pool();

namespace detail {
// The blocking jobs whose completions are still to be posted to one
// execution context. The pool outlives every runtime, so a runtime waits for
// them before its context goes away: a completion posted to a destroyed
// context would touch freed memory.
class BlockingJobs final : public asio::execution_context::service {
 public:
  inline static asio::execution_context::id id;
  explicit BlockingJobs(asio::execution_context& ctx) : service(ctx) {}

  void begin() {
    std::lock_guard lock(mu_);
    ++count_;
  }
  void end() {
    std::lock_guard lock(mu_);
    if (--count_ == 0) idle_.notify_all();
  }
  // False when jobs were still out after `limit`.
  bool wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return idle_.wait_for(lock, limit, [&] { return count_ == 0; });
  }

 private:
  void shutdown() override {}

  std::mutex mu_;
  std::condition_variable idle_;
  std::size_t count_ = 0;
};

template <typename F>
asio::awaitable<std::invoke_result_t<F&>> run_blocking_impl(std::shared_ptr<F> f) {
  using R = std::invoke_result_t<F&>;
  using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  auto ex = co_await asio::this_coro::executor;
  std::optional<Stored> result;
  std::exception_ptr error;
  auto& jobs = asio::use_service<BlockingJobs>(asio::query(ex, asio::execution::context));
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&](auto handler) {
        jobs.begin();
        asio::post(blocking_pool(), [&, ex, h = std::move(handler)]() mutable {
          try {
            if constexpr (std::is_void_v<R>) {
              (*f)();
              result.emplace();
            } else {
              result.emplace((*f)());
            }
          } catch (...) {
            error = std::current_exception();
          }
          // Once the caller resumes it may end and let its io_context go, so
          // the completion waits at a gate until the post has returned, and
          // this thread lets go of the caller's executor before it opens it.
          // The runtime may go away as soon as the job is counted out, so
          // that comes last, once the executor is let go as well.
          auto gate = std::make_shared<std::mutex>();
          std::unique_lock held(*gate);
          {
            auto target = std::move(ex);
            asio::post(target, [gate, h = std::move(h)]() mutable {
              { std::lock_guard passed(*gate); }
              std::move(h)();
            });
          }
          jobs.end();
        });
      },
      asio::use_awaitable);
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*result);
}
}  // namespace detail

// Runs `f` on the blocking pool and resumes the calling coroutine on its own
// executor with the result. An exception from `f` is rethrown in the caller.
// Not itself a coroutine, so a lambda passed here is safe as a temporary.
template <typename F>
asio::awaitable<std::invoke_result_t<F&>> run_blocking(F f) {
  return detail::run_blocking_impl(std::make_shared<F>(std::move(f)));
}

}  // namespace velkaro::runtime
