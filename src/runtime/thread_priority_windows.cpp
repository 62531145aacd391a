#include <windows.h>

#include "runtime/thread_priority.hpp"

namespace velkaro::runtime {

bool run_this_thread_promptly() {
  // Windows runs the ready thread of the highest priority first, so a thread
  // one step above normal takes its processor from a copy's threads at once.
  // A normal user may raise a thread of its own this far.
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL) != 0;
}

std::vector<int> processors_of_this_thread() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  std::vector<int> out;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return out;
  for (int cpu = 0; cpu < static_cast<int>(sizeof(DWORD_PTR) * 8); ++cpu) {
    if (process & (DWORD_PTR{1} << cpu)) out.push_back(cpu);
  }
  return out;
}

// Windows takes the processor from a thread inside a system call when one of
// higher priority wakes, so the raised input threads need no processor of
// their own.
ProcessorForInput::ProcessorForInput() = default;
ProcessorForInput::~ProcessorForInput() = default;

}  // namespace velkaro::runtime
