#include "runtime/task_set.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/multiple_exceptions.hpp>
#include <asio/this_coro.hpp>

#include "runtime/logging.hpp"
#include "runtime/select.hpp"

namespace velkaro::runtime {

namespace {
spdlog::logger& task_log() {
  static auto logger = make_module_logger("velkaro::runtime::task");
  return *logger;
}

// Runs `task`; when an abort ends every branch of a race (`||`, `&&`) that it
// awaits, the race fails with all of their exceptions at once, and the task
// ends as an aborted task instead, as it does when it waits on one thing.
asio::awaitable<void> aborted_races_abort(asio::awaitable<void> task) {
  std::exception_ptr race;
  try {
    co_await std::move(task);
  } catch (const asio::multiple_exceptions&) {
    race = std::current_exception();
  }
  if (!race) co_return;
  const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() == asio::cancellation_type::none) std::rethrow_exception(race);
  throw asio::system_error(asio::error::operation_aborted);
}

}  // namespace

void TaskHandle::abort() const {
  if (!e_) return;
  // The signal belongs to the task's strand; emitting from anywhere else
  // would race with the coroutine installing its next cancellation handler.
  asio::dispatch(e_->strand, [e = e_] {
    {
      std::lock_guard lock(e->mu);
      if (e->done) return;
    }
    e->signal.emit(asio::cancellation_type::terminal);
  });
}

bool TaskHandle::is_finished() const {
  if (!e_) return true;
  std::lock_guard lock(e_->mu);
  return e_->done;
}

bool TaskHandle::was_aborted() const {
  if (!e_) return false;
  std::lock_guard lock(e_->mu);
  return e_->aborted;
}

asio::awaitable<void> TaskHandle::join() const {
  if (!e_) co_return;
  auto e = e_;
  co_await detail::park(
      e, e->mu,
      [raw = e.get()](const detail::WaiterPtr& w) {
        if (raw->done) return false;
        raw->joiners.push(w);
        return true;
      },
      [raw = e.get()](const detail::Waiter* w) { return raw->joiners.remove(w); });
}

std::string TaskHandle::name() const { return e_ ? e_->name : std::string(); }

TaskHandle spawn_task(asio::any_io_executor ex, asio::awaitable<void> task, std::string name) {
  auto entry = std::make_shared<detail::TaskEntry>(std::move(ex), name);
  auto slot = entry->signal.slot();
  asio::co_spawn(
      entry->strand, aborted_races_abort(std::move(task)),
      asio::bind_cancellation_slot(slot, [entry, name = std::move(name)](std::exception_ptr e) {
        bool aborted = false;
        bool failed = false;
        if (e) {
          try {
            std::rethrow_exception(e);
          } catch (const asio::system_error& err) {
            if (err.code() == asio::error::operation_aborted) {
              aborted = true;
            } else {
              failed = true;
              task_log().error("Task {} failed: {}", name, err.what());
            }
          } catch (const std::exception& err) {
            failed = true;
            task_log().error("Task {} failed: {}", name, err.what());
          } catch (...) {
            failed = true;
            task_log().error("Task {} failed", name);
          }
        }
        std::lock_guard lock(entry->mu);
        entry->done = true;
        entry->aborted = aborted;
        entry->failed = failed;
        entry->joiners.wake_all();
      }));
  return TaskHandle(std::move(entry));
}

TaskHandle TaskSet::spawn(asio::awaitable<void> task, std::string name) {
  auto handle = spawn_task(ex_, std::move(task), std::move(name));
  std::lock_guard lock(mu_);
  prune();
  tasks_.push_back(handle);
  if (closed_) handle.abort();
  return handle;
}

void TaskSet::abort_all() {
  std::lock_guard lock(mu_);
  for (auto& t : tasks_) t.abort();
}

std::size_t TaskSet::size() {
  std::lock_guard lock(mu_);
  prune();
  return tasks_.size();
}

asio::awaitable<void> TaskSet::join_all() {
  std::vector<TaskHandle> tasks;
  {
    std::lock_guard lock(mu_);
    tasks = tasks_;
  }
  for (auto& t : tasks) co_await t.join();
}

std::vector<std::string> TaskSet::running_names() {
  std::lock_guard lock(mu_);
  prune();
  std::vector<std::string> names;
  for (const auto& t : tasks_) names.push_back(t.name());
  return names;
}

asio::awaitable<bool> TaskSet::shut_down(Clock& clock, Clock::duration limit) {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  abort_all();
  // Completes once the set is empty; join_all sees only the tasks of its
  // start, so it is taken again until none is left.
  struct AllEnded {
    TaskSet& set;
    bool poll() { return set.size() == 0; }
    asio::awaitable<void> ready() {
      while (set.size() != 0) co_await set.join_all();
    }
  };
  AllEnded all{*this};
  DeadlineBranch deadline = after(clock, limit);
  co_return co_await select(SelectOrder::kFixed, all, deadline) == 0;
}

void TaskSet::prune() {
  std::erase_if(tasks_, [](const TaskHandle& t) { return t.is_finished(); });
}

}  // namespace velkaro::runtime
