#pragma once

// Tasks that can be aborted. An aborted task stops at its next suspension
// point: the awaited operation fails with operation_aborted, the exception
// unwinds the coroutine (destructors run) and the code after that point
// never runs.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/strand.hpp>

#include "runtime/clock.hpp"
#include "runtime/wait_list.hpp"

namespace velkaro::runtime {

namespace detail {
struct TaskEntry {
  std::string name;
  WakeMutex mu;
  asio::strand<asio::any_io_executor> strand;
  asio::cancellation_signal signal;  // emitted on `strand` only
  bool done = false;
  bool aborted = false;  // ended by abort (operation_aborted)
  bool failed = false;   // ended by another exception
  WaitList joiners;

  TaskEntry(asio::any_io_executor ex, std::string task_name)
      : name(std::move(task_name)), strand(asio::make_strand(ex)) {}
};
}  // namespace detail

// A handle to one spawned task; copies refer to the same task.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<detail::TaskEntry> e) : e_(std::move(e)) {}

  // Asks the task to stop at its next suspension point. Never waits.
  void abort() const;
  bool is_finished() const;
  // True when the task ended because it was aborted.
  bool was_aborted() const;
  // Waits until the task has ended, however it ended.
  asio::awaitable<void> join() const;
  // The name it was spawned with.
  std::string name() const;

  explicit operator bool() const { return e_ != nullptr; }

 private:
  std::shared_ptr<detail::TaskEntry> e_;
};

// Starts `task` on a strand of its own and returns its handle. A failure that
// escapes the task is logged with `name`.
TaskHandle spawn_task(asio::any_io_executor ex, asio::awaitable<void> task, std::string name);

// A set of tasks that ends with its owner: destroying the set aborts them.
// Its owner can also shut it down in order: abort every task and wait for
// them all to end, within a limit.
class TaskSet {
 public:
  explicit TaskSet(asio::any_io_executor ex) : ex_(std::move(ex)) {}
  ~TaskSet() { abort_all(); }
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;

  // A task spawned once the set is shutting down is aborted at once.
  TaskHandle spawn(asio::awaitable<void> task, std::string name = "task");
  void abort_all();
  // Tasks spawned here that have not ended yet.
  std::size_t size();
  // The names of those tasks.
  std::vector<std::string> running_names();
  // Waits until every task spawned so far has ended.
  asio::awaitable<void> join_all();
  // Takes no new tasks, aborts every task and waits until all have ended
  // (tasks they spawn here included), at most `limit` on `clock`. True when
  // every task ended in time.
  asio::awaitable<bool> shut_down(Clock& clock, Clock::duration limit);

 private:
  void prune();
  asio::any_io_executor ex_;
  WakeMutex mu_;
  std::vector<TaskHandle> tasks_;
  bool closed_ = false;
};

}  // namespace velkaro::runtime
