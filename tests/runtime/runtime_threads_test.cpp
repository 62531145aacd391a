#include <gtest/gtest.h>

#include "runtime/runtime.hpp"

#if defined(__linux__)
#include <sched.h>
#endif

namespace velkaro::runtime {
namespace {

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
#endif

}  // namespace
}  // namespace velkaro::runtime
