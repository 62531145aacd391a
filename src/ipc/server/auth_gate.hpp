#pragma once
// Bounds how many control connections may wait for their first line at once.
// A connection holds a pass from its acceptance until its authentication has
// ended, either way. While every pass is out, the listener closes a further
// connection at once, so that silent connections can neither use up the
// daemon's descriptors nor keep a real client waiting behind them.

#include <atomic>
#include <cstddef>
#include <memory>

namespace velkaro::ipc::server {

inline constexpr std::size_t kMaxAuthenticating = 64;

class AuthPass {
 public:
  AuthPass() = default;  // holds no place
  AuthPass(AuthPass&& other) noexcept = default;
  AuthPass& operator=(AuthPass&& other) noexcept;
  AuthPass(const AuthPass&) = delete;
  AuthPass& operator=(const AuthPass&) = delete;
  ~AuthPass() { release(); }

  explicit operator bool() const { return count_ != nullptr; }
  // Gives the place back; does nothing the second time.
  void release();

 private:
  friend class AuthGate;
  explicit AuthPass(std::shared_ptr<std::atomic<std::size_t>> count) : count_(std::move(count)) {}
  std::shared_ptr<std::atomic<std::size_t>> count_;
};

class AuthGate {
 public:
  explicit AuthGate(std::size_t capacity = kMaxAuthenticating) : capacity_(capacity) {}

  // A pass while fewer than the capacity are out, else one that holds no
  // place. Passes may be given back from any thread.
  AuthPass try_enter();
  std::size_t waiting() const { return count_->load(); }

 private:
  std::size_t capacity_;
  std::shared_ptr<std::atomic<std::size_t>> count_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace velkaro::ipc::server
