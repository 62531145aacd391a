#pragma once

// A value behind a plain lock of its own, held only while the value is
// copied or changed: never across a wait and never together with another.

#include <mutex>
#include <utility>

namespace velkaro::ui::app {

template <typename T>
class Guarded {
 public:
  explicit Guarded(T value = T{}) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  T get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }
  // Calls `f` with the value under the lock and returns what it returns.
  // `f` must not wait, call out or take another lock.
  template <typename F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mu_);
    return std::forward<F>(f)(value_);
  }
  template <typename F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(mu_);
    return std::forward<F>(f)(std::as_const(value_));
  }

 private:
  mutable std::mutex mu_;
  T value_;
};

}  // namespace velkaro::ui::app
