#include "daemon/virtual_files/clipboard_jobs.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "thread_name.hpp"

namespace velkaro::daemon::virtual_files {
namespace {

using namespace std::chrono_literals;

// A content told apart by its marker, which also shows whether anything
// still holds the content.
SharedBytes marker(std::uint8_t value) {
  return std::make_shared<const std::vector<std::uint8_t>>(1, value);
}
VirtualContent content_with(const SharedBytes& mark) {
  VirtualContent content;
  content.image = mark;
  return content;
}

// A thread's message queue: wake-ups, other programs' calls (an action run
// when dispatched) and the end.
struct Message {
  enum class Kind { kWake, kCall, kQuit } kind = Kind::kWake;
  std::function<void()> call;
};

// The fake system: a message queue per thread, and a clipboard another
// program may hold open for a while, measured on a clock of its own.
struct FakeSystem {
  std::mutex mu;
  std::condition_variable changed;
  std::deque<Message> messages;
  int sources_made = 0;
  bool source_gone = false;
  std::string prepare_failure;  // non-empty: the apartment does not start
  bool report_nothing = false;  // the thread ends before it reports
  bool wake_fails = false;
  int idle = 0;  // times the thread found no message and waited for one

  // The clipboard.
  std::chrono::milliseconds now{0};
  std::chrono::milliseconds busy_until{0};
  int set_calls = 0;
  SharedBytes holds = marker(0);  // what was there before
  std::string writer_name;

  void push(Message message) {
    std::lock_guard lock(mu);
    messages.push_back(std::move(message));
    changed.notify_all();
  }
  // Returns once the thread has handled every message so far and waits
  // for the next one, so that it looks at its jobs only when woken again.
  void wait_until_idle() {
    std::unique_lock lock(mu);
    const int before = idle;
    messages.push_back({Message::Kind::kCall, [] {}});
    changed.notify_all();
    changed.wait(lock, [&] { return idle > before && messages.empty(); });
  }
  void wait_until_gone() {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return source_gone; });
  }

  ClipboardSystem system(std::chrono::milliseconds answer_wait = 5s);
};

class FakeSource : public MessageSource {
 public:
  explicit FakeSource(FakeSystem& fake) : fake_(fake) {}
  ~FakeSource() override {
    std::lock_guard lock(fake_.mu);
    fake_.source_gone = true;
    fake_.changed.notify_all();
  }
  std::expected<std::uint32_t, std::string> prepare() override {
    if (!fake_.prepare_failure.empty()) return std::unexpected(fake_.prepare_failure);
    return 77u;
  }
  bool next_message() override {
    Message message;
    {
      std::unique_lock lock(fake_.mu);
      if (fake_.messages.empty()) {
        ++fake_.idle;
        fake_.changed.notify_all();
      }
      fake_.changed.wait(lock, [&] { return !fake_.messages.empty(); });
      message = std::move(fake_.messages.front());
      fake_.messages.pop_front();
    }
    if (message.kind == Message::Kind::kQuit) return false;
    if (message.kind == Message::Kind::kCall) message.call();
    return true;
  }

 private:
  FakeSystem& fake_;
};

ClipboardSystem FakeSystem::system(std::chrono::milliseconds answer_wait) {
  ClipboardSystem s;
  s.make_source = [this]() -> std::unique_ptr<MessageSource> {
    std::lock_guard lock(mu);
    ++sources_made;
    if (report_nothing) return nullptr;
    return std::make_unique<FakeSource>(*this);
  };
  s.wake = [this](std::uint32_t thread_id) -> Result<void> {
    if (thread_id != 77) return fail("woke the wrong thread");
    if (wake_fails) return fail("Invalid thread identifier. (os error 1444)");
    push({Message::Kind::kWake, {}});
    return {};
  };
  s.write = [this](VirtualContent content) -> Result<void> {
    writer_name = testing::this_thread_name();
    const auto result = set_clipboard_retrying(
        [&] {
          ++set_calls;
          if (now < busy_until) return kClipboardCantOpen;
          holds = content.image;
          return std::int32_t{0};
        },
        [&](std::chrono::milliseconds pause) { now += pause; });
    if (result != 0) return fail("OleSetClipboard failed: the clipboard is busy");
    return {};
  };
  s.answer_wait = answer_wait;
  return s;
}

// Ends the fake thread when a test is done, so that no detached thread
// outlives its fake.
class ClipboardJobs : public ::testing::Test {
 protected:
  void TearDown() override {
    if (started_) {
      fake_.push({Message::Kind::kQuit, {}});
      fake_.wait_until_gone();
    }
  }
  void started() { started_ = true; }

  FakeSystem fake_;
  bool started_ = false;
};

TEST_F(ClipboardJobs, TheFirstPostStartsTheThreadAndLaterPostsReuseIt) {
  ClipboardThread thread(fake_.system());
  const auto first = marker(1);
  const auto second = marker(2);
  ASSERT_TRUE(thread.post(content_with(first)).has_value());
  started();
  EXPECT_EQ(fake_.holds, first);
  EXPECT_EQ(fake_.writer_name, "clipboard");
  ASSERT_TRUE(thread.post(content_with(second)).has_value());
  EXPECT_EQ(fake_.holds, second);
  EXPECT_EQ(fake_.sources_made, 1);
  // The clipboard let go of the first content; nothing else kept it.
  EXPECT_EQ(first.use_count(), 1);
}

TEST_F(ClipboardJobs, ConcurrentFirstPostsShareOneStart) {
  ClipboardThread thread(fake_.system());
  std::vector<std::future<Result<void>>> posts;
  for (std::uint8_t i = 1; i <= 4; ++i) {
    posts.push_back(std::async(std::launch::async,
                               [&thread, i] { return thread.post(content_with(marker(i))); }));
  }
  for (auto& post : posts) EXPECT_TRUE(post.get().has_value());
  started();
  EXPECT_EQ(fake_.sources_made, 1);
}

struct StartFailureCase {
  std::string name;
  std::string prepare_failure;
  bool report_nothing;
  std::string text;
};
class ClipboardStartFailure : public ::testing::TestWithParam<StartFailureCase> {};

TEST_P(ClipboardStartFailure, IsKeptAndAnswersEveryPost) {
  const auto& c = GetParam();
  FakeSystem fake;
  fake.prepare_failure = c.prepare_failure;
  fake.report_nothing = c.report_nothing;
  ClipboardThread thread(fake.system());
  for (int post = 0; post < 2; ++post) {
    const auto mark = marker(1);
    auto result = thread.post(content_with(mark));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), c.text);
    EXPECT_EQ(mark.use_count(), 1);  // the content was dropped
  }
  EXPECT_EQ(fake.sources_made, 1);
  if (!c.report_nothing) fake.wait_until_gone();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardStartFailure,
    ::testing::Values(StartFailureCase{"OleDoesNotStart", "OLE did not start: out of memory", false,
                                       "OLE did not start: out of memory"},
                      StartFailureCase{"ThreadEndsBeforeReporting", "", true,
                                       "receiving on a closed channel"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ClipboardJobs, APostDuringASlowReadGivesUpAndItsJobNeverRuns) {
  FakeSystem& fake = fake_;
  ClipboardThread thread(fake.system(200ms));
  ASSERT_TRUE(thread.post(content_with(marker(1))).has_value());
  started();

  // Another program's read keeps the thread busy until it is let go.
  std::promise<void> read_ends;
  auto read_may_end = read_ends.get_future().share();
  std::promise<void> read_began;
  fake.push({Message::Kind::kCall, [&read_began, read_may_end] {
               read_began.set_value();
               read_may_end.wait();
             }});
  read_began.get_future().wait();

  const auto late = marker(2);
  auto result = thread.post(content_with(late));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "the clipboard thread did not answer");
  read_ends.set_value();

  // The thread goes on with the next post; the abandoned content never
  // reached the clipboard and is gone.
  const auto next = marker(3);
  ASSERT_TRUE(thread.post(content_with(next)).has_value());
  EXPECT_EQ(fake.holds, next);
  EXPECT_EQ(late.use_count(), 1);
}

TEST_F(ClipboardJobs, AFailedWakeUpGivesUpTheJob) {
  ClipboardThread thread(fake_.system());
  const auto first = marker(1);
  ASSERT_TRUE(thread.post(content_with(first)).has_value());
  started();
  // A thread still busy with the first post would take the next job
  // without being woken.
  fake_.wait_until_idle();

  fake_.wake_fails = true;
  const auto unwoken = marker(2);
  auto result = thread.post(content_with(unwoken));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "Invalid thread identifier. (os error 1444)");

  // The next message makes the thread look at its jobs; it skips this one.
  std::promise<void> called;
  fake_.push({Message::Kind::kCall, [&called] { called.set_value(); }});
  called.get_future().wait();
  fake_.wake_fails = false;
  ASSERT_TRUE(thread.post(content_with(marker(3))).has_value());
  EXPECT_EQ(unwoken.use_count(), 1);
  EXPECT_EQ(fake_.set_calls, 2);
}

struct BusyCase {
  std::string name;
  std::chrono::milliseconds busy;
  bool placed;
  int calls;
};
class ClipboardBusy : public ::testing::TestWithParam<BusyCase> {};

TEST_P(ClipboardBusy, RetriesElevenTimesTwentyMillisecondsApart) {
  const auto& c = GetParam();
  FakeSystem fake;
  fake.busy_until = c.busy;
  const auto before = fake.holds;
  ClipboardThread thread(fake.system());
  const auto mark = marker(1);
  auto result = thread.post(content_with(mark));
  fake.push({Message::Kind::kQuit, {}});
  fake.wait_until_gone();
  EXPECT_EQ(result.has_value(), c.placed);
  EXPECT_EQ(fake.set_calls, c.calls);
  EXPECT_EQ(fake.holds, c.placed ? mark : before);
  if (!c.placed) {
    EXPECT_EQ(result.error().text(), "OleSetClipboard failed: the clipboard is busy");
    EXPECT_EQ(mark.use_count(), 1);
    EXPECT_EQ(fake.now, 200ms);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipboardBusy,
                         ::testing::Values(BusyCase{"Free", 0ms, true, 1},
                                           BusyCase{"Busy100ms", 100ms, true, 6},
                                           BusyCase{"Busy200ms", 200ms, true, 11},
                                           BusyCase{"BusyOneSecond", 1000ms, false, 11}),
                         [](const auto& info) { return info.param.name; });

TEST(ClipboardMessages, OnlyTheThreadsOwnWakeUpGoesUndispatched) {
  struct Case {
    int get_result;
    bool for_window;
    std::uint32_t message;
    MessageStep step;
  };
  const Case cases[] = {
      {0, false, 0x0012, MessageStep::kEnd},       // WM_QUIT
      {-1, false, 0x8000, MessageStep::kEnd},      // GetMessageW failed
      {1, false, 0x8000, MessageStep::kWake},      // the wake-up
      {1, true, 0x8000, MessageStep::kDispatch},   // WM_APP for a window
      {1, false, 0x0400, MessageStep::kDispatch},  // another thread message
      {1, true, 0x0305, MessageStep::kDispatch},   // a clipboard window message
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_message(c.get_result, c.for_window, c.message), c.step)
        << c.get_result << " " << c.for_window << " " << c.message;
  }
}

// Jobs run in queue order after every message, dispatched or not, and the
// loop ends with the source.
TEST(ClipboardLoop, RunsTheQueuedJobsAfterEveryMessage) {
  FakeSystem fake;
  FakeSource source(fake);
  auto [ready_tx, ready_rx] = runtime::unbounded_queue<ClipboardReady>();
  auto [jobs_tx, jobs_rx] = runtime::unbounded_queue<ClipboardJob>();
  std::vector<int> ran;
  jobs_tx.try_send([&ran] { ran.push_back(1); });
  jobs_tx.try_send([&ran] { ran.push_back(2); });
  std::vector<std::size_t> seen_at_call;
  fake.push({Message::Kind::kCall, [&] { seen_at_call.push_back(ran.size()); }});
  fake.push({Message::Kind::kCall, [&] {
               seen_at_call.push_back(ran.size());
               jobs_tx.try_send([&ran] { ran.push_back(3); });
             }});
  fake.push({Message::Kind::kQuit, {}});
  run_clipboard_thread(source, ready_tx, jobs_rx);
  EXPECT_EQ(ready_rx.try_receive(), ClipboardReady(77u));
  EXPECT_EQ(seen_at_call, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace velkaro::daemon::virtual_files
