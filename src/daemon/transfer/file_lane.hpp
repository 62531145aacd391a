#pragma once
// The file operations of one connection, run in the order they were queued
// by one thread of the blocking pool at a time. A job queued while the one
// before it still runs follows it on the same thread without going back to
// the connection, so a copy that keeps a job queued behind the running one
// pays the hand-over to the pool only when the lane ran dry. Outcomes come
// back, in order, to the executor that awaits them (the connection's
// strand).
//
// A failed job ends what is queued behind it: those jobs are dropped
// without running, and jobs queued afterwards are dropped too until the
// failure's outcome has been taken, so that nothing runs after a failure
// the connection has not seen yet.
//
// Jobs keep what they touch alive themselves (buffers, open files), since
// the lane's owner may go away while one runs; `settle` is how an owner
// makes sure none runs any more.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "daemon/transfer/file_jobs.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::transfer {

// What a job gives: a count of bytes or the error that ends it; nothing
// when it did not complete on the pool (it threw, or the fault picked it).
using LaneOutcome = std::optional<Result<std::size_t>>;
using LaneJob = std::move_only_function<Result<std::size_t>()>;

class FileLane {
 public:
  // `home` is the executor on which outcomes are awaited.
  explicit FileLane(asio::any_io_executor home);
  // Drops what is queued; a job that runs finishes on its own.
  ~FileLane();
  FileLane(const FileLane&) = delete;
  FileLane& operator=(const FileLane&) = delete;

  // Queues `job` behind every job queued before it. The fault of
  // file_jobs.hpp is asked for it, as `kind`, on the pool's thread.
  void queue(FileJob kind, LaneJob job);

  // The outcome of the oldest job whose outcome was not taken yet. Nothing
  // (as a job that did not complete) when no job is left to give one: the
  // ones behind a failure never do.
  asio::awaitable<LaneOutcome> next_outcome();

  // Drops what is queued, refuses every later job, and waits until no job
  // of the lane runs. The wait itself ignores cancellation; a task that was
  // cancelled turns off asio::this_coro::throw_if_cancelled before it
  // awaits this, or the await would throw before it began.
  asio::awaitable<void> settle();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace velkaro::daemon::transfer
