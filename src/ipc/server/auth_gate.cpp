#include "ipc/server/auth_gate.hpp"

#include <utility>

namespace velkaro::ipc::server {

AuthPass& AuthPass::operator=(AuthPass&& other) noexcept {
  if (this != &other) {
    release();
    count_ = std::move(other.count_);
  }
  return *this;
}

void AuthPass::release() {
  if (count_ == nullptr) return;
  count_->fetch_sub(1);
  count_.reset();
}

AuthPass AuthGate::try_enter() {
  auto seen = count_->load();
  do {
    if (seen >= capacity_) return AuthPass{};
  } while (!count_->compare_exchange_weak(seen, seen + 1));
  return AuthPass{count_};
}

}  // namespace velkaro::ipc::server
