#include <signal.h>

#include <cstring>
#include <thread>

#include "ui/interrupt.hpp"

namespace velkaro::ui {

namespace {
sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

void block_interrupt_signals() {
  const sigset_t set = interrupt_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Result<void> install_interrupt_handler(std::function<void()> on_interrupt) {
  try {
    std::thread([on_interrupt = std::move(on_interrupt)] {
      const sigset_t set = interrupt_signals();
      int signal = 0;
      while (sigwait(&set, &signal) != 0) {
      }
      on_interrupt();
    }).detach();
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  return {};
}

}  // namespace velkaro::ui
