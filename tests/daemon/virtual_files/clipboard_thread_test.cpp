#include "daemon/virtual_files/clipboard_thread.hpp"

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "thread_name.hpp"

namespace velkaro::daemon::virtual_files {
namespace {

using runtime::Receiver;
using runtime::Sender;

// How the thread's loop behaves in each case.
enum class LoopEnd {
  kStartFails,  // reports an error text and returns at once
  kJobThrows,   // reports ready, runs the first job, which throws
  kReturns,     // reports ready, runs the first job, returns
};

struct ThreadCase {
  std::string name;
  LoopEnd end;
  ClipboardReady report;
  bool first_job_runs;
};
class ClipboardThread : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(ClipboardThread, EndsWithBothQueueEndsReleasedAndQueuedJobsDropped) {
  const auto& c = GetParam();
  auto [ready_tx, ready_rx] = runtime::unbounded_queue<ClipboardReady>();
  auto [jobs_tx, jobs_rx] = runtime::unbounded_queue<ClipboardJob>();

  // Two jobs are queued before the thread starts; each holds a token, so a
  // job that is dropped lets go of its token.
  auto first_token = std::make_shared<int>(1);
  auto second_token = std::make_shared<int>(2);
  bool first_ran = false;
  bool second_ran = false;
  ASSERT_EQ(jobs_tx.try_send([&first_ran, t = first_token, end = c.end] {
    first_ran = true;
    if (end == LoopEnd::kJobThrows) throw std::runtime_error("job fault");
  }),
            runtime::TrySend::kSent);
  ASSERT_EQ(jobs_tx.try_send([&second_ran, t = second_token] { second_ran = true; }),
            runtime::TrySend::kSent);

  std::promise<std::string> thread_name;
  auto name_seen = thread_name.get_future();
  ClipboardLoop loop = [&thread_name, report = c.report, end = c.end](
                           Sender<ClipboardReady>& ready, Receiver<ClipboardJob>& jobs) {
    thread_name.set_value(testing::this_thread_name());
    ready.try_send(report);
    if (end == LoopEnd::kStartFails) return;
    if (auto job = jobs.try_receive()) (*job)();
  };

  std::thread thread(
      clipboard_thread_entry,
      ClipboardThreadStart{{std::move(ready_tx), std::move(jobs_rx)}, std::move(loop)});
  thread.join();

  EXPECT_EQ(name_seen.get(), "clipboard");
  // The one report reaches the starter, then its queue ends.
  EXPECT_EQ(ready_rx.try_receive(), c.report);
  EXPECT_TRUE(ready_rx.finished());
  // No job can be queued any more, and the one left was never run.
  EXPECT_EQ(jobs_tx.try_send([] {}), runtime::TrySend::kClosed);
  EXPECT_EQ(first_ran, c.first_job_runs);
  EXPECT_FALSE(second_ran);
  EXPECT_EQ(first_token.use_count(), 1);
  EXPECT_EQ(second_token.use_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardThread,
    ::testing::Values(ThreadCase{"StartFails", LoopEnd::kStartFails,
                                 std::unexpected(std::string("OLE did not start: no apartment")),
                                 false},
                      ThreadCase{"JobThrows", LoopEnd::kJobThrows, ClipboardReady(41u), true},
                      ThreadCase{"LoopReturns", LoopEnd::kReturns, ClipboardReady(42u), true}),
    [](const auto& info) { return info.param.name; });

// The body itself lets the fault go on, after releasing both ends.
TEST(ClipboardThreadBody, ReleasesTheEndsWhenTheLoopThrows) {
  auto [ready_tx, ready_rx] = runtime::unbounded_queue<ClipboardReady>();
  auto [jobs_tx, jobs_rx] = runtime::unbounded_queue<ClipboardJob>();
  ClipboardLoop loop = [](Sender<ClipboardReady>&, Receiver<ClipboardJob>&) {
    throw std::runtime_error("loop fault");
  };
  EXPECT_THROW(clipboard_thread_body({std::move(ready_tx), std::move(jobs_rx)}, loop),
               std::runtime_error);
  EXPECT_TRUE(ready_rx.finished());
  EXPECT_EQ(jobs_tx.try_send([] {}), runtime::TrySend::kClosed);
}

}  // namespace
}  // namespace velkaro::daemon::virtual_files
