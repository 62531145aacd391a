#pragma once
// Scheduling of the threads that carry input.

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace velkaro::runtime {

// Asks the system to run the calling thread as soon as it wakes, ahead of
// threads that are in the middle of long work: a copy's encryption and
// file writes, or a build on the same machine. For threads that sleep most
// of the time and wake for a short burst (a key, a move, a ping's answer);
// a thread that computes for long would only take time from the others.
// The thread keeps its nice value. While a processor is kept for input
// (see ProcessorForInput), the thread runs on that processor alone. Where
// the system offers no such setting, or refuses it, the thread runs as
// before; returns whether the request was taken.
bool run_this_thread_promptly();

// The processors the calling thread may run on, lowest first; empty where
// the system does not say.
std::vector<int> processors_of_this_thread();

// The processor kept for input among those a process may run on: the
// highest, where there are at least four, so that the others still carry
// a copy's work on two or more; none where there are fewer.
inline std::optional<int> processor_for_input(std::span<const int> allowed) {
  if (allowed.size() < 4) return std::nullopt;
  return std::ranges::max(allowed);
}

// Keeps one processor for the threads that carry input, on a kernel that
// lets a thread inside a long system call (a copy's socket reads, its file
// writes) keep its processor until the call returns: a thread that wakes
// for input on such a processor waits for it, whatever its priority. From
// construction on, every thread the process starts runs on the other
// processors, and so does the constructing thread; a thread that calls
// run_this_thread_promptly() runs on the kept one. Only for a process's one
// runtime that carries input, made and destroyed on the same thread before
// and after all of its threads. Windows preempts a thread inside a system
// call for one of higher priority, and there nothing is kept.
class ProcessorForInput {
 public:
  ProcessorForInput();
  ~ProcessorForInput();
  ProcessorForInput(const ProcessorForInput&) = delete;
  ProcessorForInput& operator=(const ProcessorForInput&) = delete;

  // The processor kept, if one is.
  std::optional<int> processor() const { return kept_; }

 private:
  std::optional<int> kept_;
};

}  // namespace velkaro::runtime
