#include "runtime/thread_priority.hpp"

#if defined(__linux__)
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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
}  // namespace

bool run_this_thread_promptly() {
  // The fair scheduler (since Linux 6.12) lets a thread ask for a slice
  // shorter than the default of a few milliseconds. A thread that wakes
  // with a shorter slice than the one running on its processor takes the
  // processor at once, where otherwise it may wait out the other's slice;
  // no privilege is needed, unlike a lower nice value or a real-time
  // policy. Older kernels take the call and ignore the slice.
  const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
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
#else
bool run_this_thread_promptly() { return false; }
#endif

}  // namespace velkaro::runtime
