#pragma once

// The mutex of the toolkit's channels, locks and clocks, and the handlers
// their wakers post, made safe to destroy while such a mutex is held.
//
// A waker posts the parked coroutine's completion handler while it holds the
// owner's mutex. That order is kept on purpose: a receiver that sees the
// change can only do so once the mutex is released, so it cannot tear its
// io_context down while another thread is still inside the post to it.
//
// Tearing an io_context down, though, destroys handlers instead of running
// them: the ones still queued, and any handler posted to a strand whose
// service has shut down, which the strand destroys inside the post. Destroying
// a coroutine's handler destroys its frames, and their destructors may come
// back to the very owner that is waking them (a queue's receiver closing its
// own queue) and take its mutex again on this thread, which never returns.
//
// So the handler of a parked coroutine travels in a WakeHandler. One that is
// destroyed without being called while this thread holds any WakeMutex is not
// destroyed there: it is moved to this thread's graveyard, and the graveyard
// is emptied when the thread releases its outermost WakeMutex, where no
// toolkit mutex is held and frame destructors may take any of them. Destroying
// a buried handler may bury more (its frames' destructors take and release
// mutexes, and wake others); those are emptied by the same pass, which loops
// until nothing is left. A WakeHandler destroyed while no WakeMutex is held
// (the scheduler's own teardown, or the emptying itself) is destroyed at once.
// Nothing is deferred past the release of the mutex: the teardown that
// destroyed the handler is still on this thread's stack when it goes.
//
// Burying does not bring back the race that waking under the mutex keeps
// away. A wake-up buries its handler only when the executor had shut down
// before the post, that is, when a teardown of that context had already
// begun without waiting for this change; a receiver that tears its context down
// because it saw the change cannot begin before the waker lets go of the
// mutex, so a waker of such a receiver has nothing buried and touches
// nothing of it after the release.
//
// WakeMutex is a Lockable wrapper over std::mutex (std::lock_guard and
// std::unique_lock take it; std::condition_variable does not, and no owner
// waits on one with it).

#include <memory>
#include <mutex>
#include <utility>

namespace velkaro::runtime {

namespace detail {
// A handler kept alive until the graveyard is emptied.
struct Grave {
  virtual ~Grave() = default;
  Grave* next = nullptr;  // the graveyard's list
};

// This thread's count of WakeMutexes held.
int& wake_mutexes_held() noexcept;
// Called once a WakeMutex is released: empties the graveyard when it was the
// outermost one.
void wake_mutex_released() noexcept;
void bury(std::unique_ptr<Grave> grave);
}  // namespace detail

class WakeMutex {
 public:
  WakeMutex() = default;
  WakeMutex(const WakeMutex&) = delete;
  WakeMutex& operator=(const WakeMutex&) = delete;

  void lock() {
    mu_.lock();
    ++detail::wake_mutexes_held();
  }
  bool try_lock() {
    if (!mu_.try_lock()) return false;
    ++detail::wake_mutexes_held();
    return true;
  }
  // Releases the mutex before anything buried under it is destroyed.
  void unlock() noexcept {
    mu_.unlock();
    detail::wake_mutex_released();
  }

 private:
  std::mutex mu_;
};

namespace detail {

// A completion handler on its way from a parked coroutine to the executor
// that resumes it: called at most once, and buried instead of destroyed when
// it goes uncalled under a WakeMutex.
template <typename Handler>
class WakeHandler {
 public:
  explicit WakeHandler(Handler h) : h_(std::move(h)) {}
  WakeHandler(WakeHandler&& o) noexcept
      : h_(std::move(o.h_)), live_(std::exchange(o.live_, false)) {}
  WakeHandler& operator=(WakeHandler&& o) noexcept {
    if (this != &o) {
      release();
      h_ = std::move(o.h_);
      live_ = std::exchange(o.live_, false);
    }
    return *this;
  }
  ~WakeHandler() { release(); }

  template <typename... Args>
  void operator()(Args&&... args) {
    Handler h = std::move(h_);
    live_ = false;
    std::move(h)(std::forward<Args>(args)...);
  }

  const Handler& handler() const { return h_; }

 private:
  struct Buried final : Grave {
    explicit Buried(Handler&& h) : h(std::move(h)) {}
    Handler h;
  };

  // The handler itself is kept by value, with a flag for whether it still
  // holds the coroutine: an optional around it made g++ 12 see the frame
  // pointer of a moved-from handler as possibly uninitialised at -O1.
  void release() noexcept {
    if (live_ && wake_mutexes_held() > 0) bury(std::make_unique<Buried>(std::move(h_)));
    live_ = false;
  }

  Handler h_;
  bool live_ = true;  // h_ still holds the coroutine: not called, moved or buried
};

}  // namespace detail
}  // namespace velkaro::runtime
