#pragma once

// An async read-write lock and an async mutex. Waiters are served strictly
// in arrival order: a writer that waits blocks readers that come after it,
// so a stream of readers cannot starve a writer.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/wait_list.hpp"

namespace velkaro::runtime {

namespace detail {
struct RwLockState {
  static constexpr std::uint64_t kRead = 0;
  static constexpr std::uint64_t kWrite = 1;

  WakeMutex mu;
  std::size_t readers = 0;
  bool writer = false;
  WaitList queue;  // tag: kRead or kWrite

  // Hands the lock to the waiters at the head of the queue that can have it.
  void grant() {
    while (!queue.empty()) {
      auto& head = queue.front();
      if (head->tag == kWrite) {
        if (writer || readers != 0) return;
        writer = true;
      } else {
        if (writer) return;
        ++readers;
      }
      head->granted = true;
      queue.wake_one();
    }
  }

  void release_read() {
    std::lock_guard lock(mu);
    --readers;
    grant();
  }
  void release_write() {
    std::lock_guard lock(mu);
    writer = false;
    grant();
  }

  bool try_acquire(std::uint64_t kind) {
    if (!queue.empty() || writer) return false;
    if (kind == kWrite) {
      if (readers != 0) return false;
      writer = true;
    } else {
      ++readers;
    }
    return true;
  }
};

inline asio::awaitable<void> acquire(std::shared_ptr<RwLockState> s, std::uint64_t kind) {
  co_await park(
      s, s->mu,
      [raw = s.get(), kind](const WaiterPtr& w) {
        if (raw->try_acquire(kind)) return false;
        w->tag = kind;
        raw->queue.push(w);
        return true;
      },
      [raw = s.get()](const Waiter* w) {
        if (!raw->queue.remove(w)) return false;
        raw->grant();  // a writer that gave up may have been holding readers back
        return true;
      });
}

// The lock and its value in one block, shared by the lock and by every
// guard: a guard keeps both alive, so it never points at freed memory, even
// when it outlives the RwLock it came from.
template <typename T>
struct RwLockCell : RwLockState {
  template <typename... A>
  explicit RwLockCell(A&&... args) : value(std::forward<A>(args)...) {}
  T value;
};
}  // namespace detail

template <typename T>
class RwLock {
  using Cell = detail::RwLockCell<T>;

 public:
  template <bool Write>
  class Guard {
   public:
    using Ref = std::conditional_t<Write, T&, const T&>;
    explicit Guard(std::shared_ptr<Cell> cell) : cell_(std::move(cell)) {}
    Guard(Guard&& o) noexcept : cell_(std::move(o.cell_)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() { unlock(); }

    Ref operator*() const { return cell_->value; }
    auto* operator->() const {
      return static_cast<std::conditional_t<Write, T*, const T*>>(&cell_->value);
    }

    void unlock() {
      if (!cell_) return;
      if constexpr (Write) {
        cell_->release_write();
      } else {
        cell_->release_read();
      }
      cell_.reset();
    }

   private:
    std::shared_ptr<Cell> cell_;
  };
  using ReadGuard = Guard<false>;
  using WriteGuard = Guard<true>;

  explicit RwLock(T value = T{}) : cell_(std::make_shared<Cell>(std::move(value))) {}
  // Copies would share one value behind two names.
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  asio::awaitable<ReadGuard> read() {
    auto cell = cell_;
    co_await detail::acquire(cell, detail::RwLockState::kRead);
    co_return ReadGuard(std::move(cell));
  }
  asio::awaitable<WriteGuard> write() {
    auto cell = cell_;
    co_await detail::acquire(cell, detail::RwLockState::kWrite);
    co_return WriteGuard(std::move(cell));
  }

  std::optional<ReadGuard> try_read() {
    std::lock_guard lock(cell_->mu);
    if (!cell_->try_acquire(detail::RwLockState::kRead)) return std::nullopt;
    return std::optional<ReadGuard>(std::in_place, cell_);
  }
  std::optional<WriteGuard> try_write() {
    std::lock_guard lock(cell_->mu);
    if (!cell_->try_acquire(detail::RwLockState::kWrite)) return std::nullopt;
    return std::optional<WriteGuard>(std::in_place, cell_);
  }

 private:
  std::shared_ptr<Cell> cell_;
};

// An async mutex: a read-write lock that only ever writes.
template <typename T>
class AsyncMutex {
 public:
  using Guard = typename RwLock<T>::WriteGuard;
  explicit AsyncMutex(T value = T{}) : lock_(std::move(value)) {}
  asio::awaitable<Guard> lock() { return lock_.write(); }
  std::optional<Guard> try_lock() { return lock_.try_write(); }

 private:
  RwLock<T> lock_;
};

}  // namespace velkaro::runtime
