#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "runtime/run_on.hpp"
#include "runtime/runtime.hpp"
#include "runtime/thread_priority.hpp"

#if defined(__linux__)
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#elif defined(_WIN32)
#include <windows.h>

#include <thread>
#endif

namespace velkaro::runtime {
namespace {

// The highest processor is kept where four or more are there, so that
// three or more still carry everything else; with fewer, none is.
TEST(ProcessorForInput, KeepsTheHighestOfFourOrMore) {
  struct Case {
    std::vector<int> allowed;
    std::optional<int> kept;
  };
  const Case cases[] = {
      {{}, std::nullopt}, {{0}, std::nullopt},    {{0, 1}, std::nullopt}, {{0, 1, 2}, std::nullopt},
      {{0, 1, 2, 3}, 3},  {{1, 4, 6, 9, 12}, 12}, {{7, 2, 5, 3}, 7},      {{0, 1, 2, 3, 4, 5}, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(processor_for_input(c.allowed), c.kept) << c.allowed.size() << " processors";
  }
}

#if defined(__linux__)
// Restores the thread's processors when the test ends.
class OnProcessors {
 public:
  explicit OnProcessors(int count) {
    CPU_ZERO(&saved_);
    ok_ = ::sched_getaffinity(0, sizeof saved_, &saved_) == 0;
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
      if (!CPU_ISSET(cpu, &saved_)) continue;
      CPU_SET(cpu, &fewer);
      ++taken;
    }
    ok_ = ok_ && CPU_COUNT(&fewer) == count && ::sched_setaffinity(0, sizeof fewer, &fewer) == 0;
  }
  ~OnProcessors() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  bool ok() const { return ok_; }

 private:
  cpu_set_t saved_;
  bool ok_ = false;
};

// A process started on a few processors runs that many threads by default
// (more would only take turns on them); an explicit count is kept.
TEST(RuntimeThreads, DefaultCountFollowsTheProcessorsTheProcessMayUse) {
  for (const int count : {1, 2}) {
    OnProcessors limited(count);
    if (!limited.ok()) GTEST_SKIP() << "cannot run on " << count << " processors here";
    Runtime rt;
    EXPECT_EQ(rt.thread_count(), static_cast<unsigned>(count));
    EXPECT_EQ(rt.block_on([]() -> asio::awaitable<int> { co_return 7; }()), 7);
    Runtime explicit_count{3};
    EXPECT_EQ(explicit_count.thread_count(), 3u);
  }
}

pid_t this_tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// A thread's policy and slice as the scheduler reports them.
struct Scheduling {
  long policy = -1;
  long long slice_ns = -1;
};

Scheduling scheduling_of(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/sched");
  Scheduling s;
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, line.find_first_of(" \t"));
    if (key == "policy") s.policy = std::stol(line.substr(colon + 1));
    if (key == "se.slice") s.slice_ns = std::stoll(line.substr(colon + 1));
  }
  return s;
}

// A slice of a thread's own came with Linux 6.12; older kernels ignore it.
bool kernel_has_custom_slices() {
  utsname u{};
  int major = 0;
  int minor = 0;
  return ::uname(&u) == 0 && std::sscanf(u.release, "%d.%d", &major, &minor) == 2 &&
         (major > 6 || (major == 6 && minor >= 12));
}

// Whether this system takes the request at all: a container's system call
// filter may refuse it, and the thread then runs as before.
bool system_takes_the_request() {
  bool taken = false;
  std::thread([&] { taken = run_this_thread_promptly(); }).join();
  return taken;
}

// A thread that asks to run promptly gets the shortest slice and keeps its
// policy and nice value: a daemon started under `nice` stays there (and an
// unprivileged one could not go back to 0 anyway).
TEST(RunThisThreadPromptly, TakesTheShortestSliceAndKeepsTheNiceValue) {
  if (!system_takes_the_request()) GTEST_SKIP() << "this system refuses sched_setattr";
  const bool slices = kernel_has_custom_slices();
  for (const int nice : {0, 3}) {
    Scheduling before;
    Scheduling after;
    int nice_after = 0;
    bool taken = false;
    std::thread([&] {
      ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(this_tid()), nice), 0);
      before = scheduling_of(this_tid());
      taken = run_this_thread_promptly();
      after = scheduling_of(this_tid());
      nice_after = ::getpriority(PRIO_PROCESS, static_cast<id_t>(this_tid()));
    }).join();
    EXPECT_TRUE(taken) << "nice " << nice;
    EXPECT_EQ(after.policy, SCHED_OTHER);
    EXPECT_EQ(nice_after, nice);
    if (slices) {
      EXPECT_GT(before.slice_ns, 100'000) << "the default slice";
      EXPECT_EQ(after.slice_ns, 100'000);
    }
  }
}

// The input path's own thread runs promptly; the runtime's workers, which
// carry copies, keep the default slice.
TEST(RunThisThreadPromptly, TheInputThreadDoesAndTheWorkersDoNot) {
  if (!kernel_has_custom_slices()) GTEST_SKIP() << "this kernel has no slice of a thread's own";
  if (!system_takes_the_request()) GTEST_SKIP() << "this system refuses sched_setattr";
  Runtime rt{1, InputPath::kOwnThread};
  // Each thread runs a task only once it has set itself up.
  const auto tid_of = []() -> asio::awaitable<pid_t> { co_return this_tid(); };
  const pid_t worker = rt.block_on(tid_of());
  const pid_t input = rt.block_on(run_on(input_executor_of(rt.executor()), tid_of()));
  ASSERT_NE(input, worker);
  EXPECT_EQ(scheduling_of(input).slice_ns, 100'000);
  EXPECT_GT(scheduling_of(worker).slice_ns, 100'000);
}

std::vector<int> of_a_new_thread() {
  std::vector<int> out;
  std::thread([&] { out = processors_of_this_thread(); }).join();
  return out;
}

// With four processors or more, the input thread runs on the highest alone,
// and every other thread keeps off it: the runtime's workers, the thread
// that made the runtime, and a thread started later, even by the input
// thread itself (a blocking pool made there first must not put every file
// write on the input's processor). With three, nothing is kept. Once the
// runtime is gone, the thread that made it and the threads started after
// run where they did before.
TEST(ProcessorForInput, TheInputThreadRunsOnTheKeptOneAndEveryOtherThreadOffIt) {
  for (const int count : {3, 4}) {
    OnProcessors limited(count);
    if (!limited.ok()) GTEST_SKIP() << "cannot run on " << count << " processors here";
    const auto all = processors_of_this_thread();
    std::vector<int> others = all;
    std::vector<int> input_runs_on = all;
    if (count >= 4) {
      others.pop_back();
      input_runs_on = {all.back()};
    }
    {
      Runtime rt{2, InputPath::kOwnProcessor};
      const auto where = []() -> asio::awaitable<std::vector<int>> {
        co_return processors_of_this_thread();
      };
      const auto input = input_executor_of(rt.executor());
      EXPECT_EQ(rt.block_on(run_on(input, where())), input_runs_on) << count << " processors";
      EXPECT_EQ(rt.block_on(where()), others) << "a worker";
#if !defined(__SANITIZE_THREAD__)
      // The thread sanitizer starts threads with attributes of its own, not
      // the default ones.
      const auto started_there = []() -> asio::awaitable<std::vector<int>> {
        co_return of_a_new_thread();
      };
      EXPECT_EQ(rt.block_on(run_on(input, started_there())), others) << "started by input";
#endif
      EXPECT_EQ(processors_of_this_thread(), others) << "the thread that made the runtime";
      EXPECT_EQ(rt.thread_count(), 2u);
    }
    EXPECT_EQ(processors_of_this_thread(), all) << "after the runtime, " << count << " processors";
    EXPECT_EQ(of_a_new_thread(), all) << "a thread started after the runtime";
  }
}
#elif defined(_WIN32)
// A thread that asks to run promptly is one step above normal, and no more:
// higher would let it hold up the rest of the desktop.
TEST(RunThisThreadPromptly, RaisesTheThreadOneStep) {
  int before = 0;
  int after = 0;
  bool taken = false;
  std::thread([&] {
    before = GetThreadPriority(GetCurrentThread());
    taken = run_this_thread_promptly();
    after = GetThreadPriority(GetCurrentThread());
  }).join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(before, THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(after, THREAD_PRIORITY_ABOVE_NORMAL);
}
#endif

}  // namespace
}  // namespace velkaro::runtime
