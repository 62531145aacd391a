#pragma once
// One daemon per user: an exclusive lock on daemon.lock in the user's
// configuration folder, held for the daemon's whole life.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/result.hpp"

namespace velkaro::daemon {

// The open, locked lock file; closing it releases the lock.
class InstanceLock {
 public:
#ifdef _WIN32
  using Native = void*;  // the file's HANDLE
  static constexpr Native kNone = nullptr;
#else
  using Native = int;  // the file descriptor
  static constexpr Native kNone = -1;
#endif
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

#ifdef _WIN32
// Ends every other process of this user in this Windows session whose image
// name is one of `image_names` (ASCII case ignored) and that was created
// before `created_before` (a FILETIME count: 100 ns units since 1601, UTC; by
// default this process's own creation time), waiting up to 3 s for each; the
// guard passes the daemon's two names.
void end_leftover_processes(const std::vector<std::string_view>& image_names,
                            std::optional<std::uint64_t> created_before = std::nullopt);
#else
// Ends every other daemon process of this user whose configuration folder is
// `config_root` and that started before this process, waiting up to 3 s for
// each; the guard calls it once it holds the lock.
void end_leftover_daemons(const std::filesystem::path& config_root);
#endif

}  // namespace velkaro::daemon
