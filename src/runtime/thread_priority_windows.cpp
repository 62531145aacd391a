#include <windows.h>

#include "runtime/thread_priority.hpp"

namespace velkaro::runtime {

bool run_this_thread_promptly() {
  // Windows runs the ready thread of the highest priority first, so a thread
  // one step above normal takes its processor from a copy's threads at once.
  // A normal user may raise a thread of its own this far.
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL) != 0;
}

// Windows takes the processor from a thread inside a system call when one of
// higher priority wakes, so the raised input threads need no processor of
// their own.
ProcessorForInput::ProcessorForInput() = default;
ProcessorForInput::~ProcessorForInput() = default;

}  // namespace velkaro::runtime
