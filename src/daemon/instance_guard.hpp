#pragma once
// One daemon per user: an exclusive lock on daemon.lock in the user's
// configuration folder, held for the daemon's whole life.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <variant>

#include "runtime/result.hpp"

namespace velkaro::daemon {

// The open, locked lock file; closing it releases the lock.
class InstanceLock {
 public:
  // The file's descriptor, or its HANDLE on Windows; -1 is neither.
  using Native = std::intptr_t;
  static constexpr Native kNone = -1;
  explicit InstanceLock(Native fd) : fd_(fd) {}
  InstanceLock(InstanceLock&& o) noexcept : fd_(o.fd_) { o.fd_ = kNone; }
  InstanceLock& operator=(InstanceLock&&) = delete;
  ~InstanceLock();

 private:
  Native fd_;
};

struct InstanceTaken {};

// held | taken (another process kept the lock for the whole wait) | failed
using InstanceOutcome = std::variant<InstanceLock, InstanceTaken, Error>;

// Tries every 100 ms for `wait` (3 s in the daemon). Once held, it ends
// leftover daemons of the same user that use the same configuration folder
// and started before this process; a daemon started later may be waiting for
// the lock and is left to end at the close of its own wait.
InstanceOutcome instance_guard(std::chrono::milliseconds wait = std::chrono::seconds(3));
InstanceOutcome instance_guard_at(const std::filesystem::path& lock_path,
                                  std::chrono::milliseconds wait);

}  // namespace velkaro::daemon
