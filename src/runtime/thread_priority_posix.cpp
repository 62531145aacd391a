#include "runtime/thread_priority.hpp"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>
#endif

namespace velkaro::runtime {

#if defined(__linux__)
namespace {
// The kernel's `struct sched_attr` in its first form, which every kernel
// since 3.14 takes; glibc declares it only from 2.41, and the kernel's own
// header clashes with <sched.h>.
struct SchedAttr {
  std::uint32_t size;
  std::uint32_t sched_policy;
  std::uint64_t sched_flags;
  std::int32_t sched_nice;
  std::uint32_t sched_priority;
  std::uint64_t sched_runtime;
  std::uint64_t sched_deadline;
  std::uint64_t sched_period;
};
static_assert(sizeof(SchedAttr) == 48);

// The processor kept for input, or -1.
std::atomic<int> g_kept_processor{-1};

// The constructing thread's processors before a reservation.
cpu_set_t g_processors_before;

// The attributes new threads start with when nothing else is asked for,
// as they were before a reservation.
pthread_attr_t g_defaults_before;

// Makes every thread started from now on without attributes of its own
// (std::thread and asio's threads among them) begin on `set`, and keeps
// the attributes that were the default before.
bool start_new_threads_on(const cpu_set_t& set) {
  if (::pthread_getattr_default_np(&g_defaults_before) != 0) return false;
  pthread_attr_t attr;
  if (::pthread_getattr_default_np(&attr) != 0) {
    ::pthread_attr_destroy(&g_defaults_before);
    return false;
  }
  const bool set_up = ::pthread_attr_setaffinity_np(&attr, sizeof set, &set) == 0 &&
                      ::pthread_setattr_default_np(&attr) == 0;
  ::pthread_attr_destroy(&attr);
  if (!set_up) ::pthread_attr_destroy(&g_defaults_before);
  return set_up;
}

// New threads start as they did before the reservation.
void start_new_threads_as_before() {
  (void)::pthread_setattr_default_np(&g_defaults_before);
  ::pthread_attr_destroy(&g_defaults_before);
}
}  // namespace

bool run_this_thread_promptly() {
  // The fair scheduler (since Linux 6.12) lets a thread ask for a slice
  // shorter than the default of a few milliseconds. A thread that wakes
  // with a shorter slice than the one running on its processor takes the
  // processor at once, where otherwise it may wait out the other's slice;
  // no privilege is needed, unlike a lower nice value or a real-time
  // policy. Older kernels take the call and ignore the slice.
  const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  if (const int kept = g_kept_processor.load(); kept >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(kept, &one);
    (void)::sched_setaffinity(tid, sizeof one, &one);
  }
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (nice == -1 && errno != 0) return false;
  SchedAttr attr{};
  attr.size = sizeof attr;
  attr.sched_policy = SCHED_OTHER;
  attr.sched_nice = nice;        // the call sets the nice value too: keep it
  attr.sched_runtime = 100'000;  // 100 µs, the shortest slice allowed
  return ::syscall(SYS_sched_setattr, tid, &attr, 0u) == 0;
}

std::vector<int> processors_of_this_thread() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return out;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) out.push_back(cpu);
  }
  return out;
}

ProcessorForInput::ProcessorForInput() {
  const auto processors = processors_of_this_thread();
  const auto kept = processor_for_input(processors);
  if (!kept) return;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  for (const int cpu : processors) CPU_SET(cpu, &allowed);
  cpu_set_t others = allowed;
  CPU_CLR(*kept, &others);
  g_processors_before = allowed;
  // New threads begin on the others whoever starts them, even a thread
  // that runs on the kept processor: a blocking pool made there first must
  // not carry every file operation on it.
  if (!start_new_threads_on(others)) return;
  if (::sched_setaffinity(0, sizeof others, &others) != 0) {
    start_new_threads_as_before();
    return;
  }
  kept_ = kept;
  g_kept_processor.store(*kept);
}

ProcessorForInput::~ProcessorForInput() {
  if (!kept_) return;
  g_kept_processor.store(-1);
  start_new_threads_as_before();
  (void)::sched_setaffinity(0, sizeof g_processors_before, &g_processors_before);
}
#else
bool run_this_thread_promptly() { return false; }
std::vector<int> processors_of_this_thread() { return {}; }
ProcessorForInput::ProcessorForInput() = default;
ProcessorForInput::~ProcessorForInput() = default;
#endif

}  // namespace velkaro::runtime
