#pragma once

// Handing work to the runtime from a thread that does not run it (a
// platform's capture thread), at the cost of one wake-up.
//
// Asio's own post from such a thread, when the runtime's threads all sleep,
// wakes the thread that waits for I/O while it still holds the scheduler's
// lock. On a processor that the two threads share, the woken thread runs at
// once, finds the lock taken and sleeps again until the poster lets it go:
// two wake-ups and four switches for one post, and the work starts that much
// later. Here the poster only queues the work under a lock of its own and
// then, with no lock held, wakes the runtime through a descriptor that the
// runtime waits on; the runtime's thread that sees it defers the work to its
// executor from there, which costs no further wake-up.

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velkaro::runtime {

using PostedWork = std::move_only_function<void()>;

namespace detail {

class OutsidePosts final : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;

  explicit OutsidePosts(asio::io_context& io);
  // A context that is not an io_context has nothing to wait on: every post
  // goes the usual way.
  explicit OutsidePosts(asio::execution_context& context);
  ~OutsidePosts() override;

  // Queues `work` for `ex` and wakes the context; false (and `work` left as
  // it was) when this service cannot take it.
  bool post(const asio::any_io_executor& ex, PostedWork& work);

  // Marks the calling thread as one that runs this service's context.
  void running_here();
  bool runs_here() const;

 private:
  struct Wait;
  void shutdown() override;
  void arm_locked();
  void on_ready();

  std::mutex mu_;
  std::vector<std::pair<asio::any_io_executor, PostedWork>> queued_;
  // A wait on the descriptor is pending. It is armed only while work is
  // queued, so an idle context has no work outstanding for it and still
  // runs out of work when its tasks end.
  bool armed_ = false;
  // The descriptor was written since the runtime last looked at the queue.
  bool signalled_ = false;
  bool closed_ = false;
  std::unique_ptr<Wait> wait_;
};

}  // namespace detail

// Gives `io` the outside posts of this file; called by each thread that will
// run `io`, before it does. A context without them gets asio's defer.
void run_outside_posts_here(asio::io_context& io);

// Runs `work` on `ex`. From a thread that runs the context behind `ex` it is
// deferred (it runs when the current handler is done, on this thread, with
// no wake-up); from any other thread it is handed over as described above.
void defer_from_any_thread(const asio::any_io_executor& ex, PostedWork work);

}  // namespace velkaro::runtime
