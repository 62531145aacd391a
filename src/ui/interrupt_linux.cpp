#include <pthread.h>
#include <signal.h>

#include <cerrno>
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

// The interrupt thread, once it runs.
pthread_t interrupt_thread;

// Some libraries' threads unblock every signal for themselves (JavaScriptCore
// does, for its own use), and the kernel may hand a process's SIGTERM to such
// a thread, where the default action would end the program at once. This
// handler, which runs only on such a thread, passes the signal on to the
// interrupt thread, which takes it with sigwait.
void forward_to_interrupt_thread(int signal) { pthread_kill(interrupt_thread, signal); }
}  // namespace

void block_interrupt_signals() {
  const sigset_t set = interrupt_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Result<void> install_interrupt_handler(std::function<void()> on_interrupt) {
  try {
    std::thread waiter([on_interrupt = std::move(on_interrupt)] {
      const sigset_t set = interrupt_signals();
      int signal = 0;
      while (sigwait(&set, &signal) != 0) {
      }
      on_interrupt();
    });
    interrupt_thread = waiter.native_handle();
    waiter.detach();
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  struct sigaction action {};
  action.sa_handler = forward_to_interrupt_thread;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM}) {
    if (sigaction(signal, &action, nullptr) != 0) return fail(std::strerror(errno));
  }
  return {};
}

}  // namespace velkaro::ui
