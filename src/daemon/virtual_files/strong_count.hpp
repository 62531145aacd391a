#pragma once
// The reference count of a COM object that weak references can resolve:
// a weak reference may take a new reference only while the count is above
// 0, so once the last holder lets go the object can never come back.

#include <atomic>
#include <cstdint>

namespace velkaro::daemon::virtual_files {

class StrongCount {
 public:
  // Starts with the one reference its creator holds.
  StrongCount() = default;

  std::uint32_t add() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The count after letting go of one reference; 0 means the object is to
  // be destroyed.
  std::uint32_t release() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  // A new reference for a weak holder, unless the count has reached 0.
  bool try_add() {
    std::uint32_t seen = count_.load(std::memory_order_relaxed);
    while (seen != 0) {
      if (count_.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }
  std::uint32_t value() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint32_t> count_{1};
};

}  // namespace velkaro::daemon::virtual_files
