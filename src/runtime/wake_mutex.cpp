#include "runtime/wake_mutex.hpp"

namespace velkaro::runtime::detail {

namespace {
// Plain values only, so that reaching them costs no thread-local set-up.
thread_local int held = 0;
thread_local Grave* graves = nullptr;  // the most recently buried first
thread_local bool emptying = false;

// Destroys the buried handlers one at a time, taking each off the list
// first: a handler's destructor may bury more, or come back here through a
// mutex it releases, which then leaves the work to this loop.
void empty_graveyard() noexcept {
  if (emptying) return;
  emptying = true;
  while (graves != nullptr) {
    Grave* grave = graves;
    graves = grave->next;
    delete grave;
  }
  emptying = false;
}
}  // namespace

int& wake_mutexes_held() noexcept { return held; }

void wake_mutex_released() noexcept {
  if (--held == 0 && graves != nullptr) empty_graveyard();
}

void bury(std::unique_ptr<Grave> grave) {
  grave->next = graves;
  graves = grave.release();
}

}  // namespace velkaro::runtime::detail
