#include "runtime/wake_mutex.hpp"

#include <vector>

namespace velkaro::runtime::detail {

namespace {
struct Graveyard {
  std::vector<std::unique_ptr<Grave>> graves;
  bool emptying = false;
};
thread_local int held = 0;
thread_local Graveyard graveyard;

// Destroys the buried handlers one at a time, taking each off the list
// first: a handler's destructor may bury more, or come back here through a
// mutex it releases, which then leaves the work to this loop.
void empty_graveyard() noexcept {
  if (graveyard.emptying) return;
  graveyard.emptying = true;
  while (!graveyard.graves.empty()) {
    auto grave = std::move(graveyard.graves.back());
    graveyard.graves.pop_back();
    grave.reset();
  }
  graveyard.emptying = false;
}
}  // namespace

int& wake_mutexes_held() noexcept { return held; }

void wake_mutex_released() noexcept {
  if (--held == 0 && !graveyard.graves.empty()) empty_graveyard();
}

void bury(std::unique_ptr<Grave> grave) { graveyard.graves.push_back(std::move(grave)); }

}  // namespace velkaro::runtime::detail
