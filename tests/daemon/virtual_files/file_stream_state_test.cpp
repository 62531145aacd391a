#include "daemon/virtual_files/file_stream_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

#include "log_lines.hpp"
#include "runtime/queue.hpp"
#include "virtual_fixture.hpp"

namespace velkaro::daemon::virtual_files {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kMaxMove = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinMove = std::numeric_limits<std::int64_t>::min();

FileStreamState hundred_bytes() {
  return FileStreamState::in_memory(u"f.bin", 0, testing::hundred_bytes(), 100);
}

TEST(FileStreamStateTest, InMemoryReadsStopAtTheEndAndNeverWriteMoreThanAsked) {
  FileStreamState stream = hundred_bytes();
  ASSERT_EQ(stream.seek(95, kStreamSeekSet, nullptr), kSOk);

  Bytes buffer(16, 0xEE);
  std::uint32_t done = 77;
  EXPECT_EQ(stream.read(buffer.data(), 10, &done), kSFalse);
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 6), (Bytes{95, 96, 97, 98, 99, 0xEE}));
  EXPECT_EQ(stream.position(), 100u);

  EXPECT_EQ(stream.read(buffer.data(), 10, &done), kSFalse);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(stream.read(buffer.data(), 0, &done), kSOk);

  // Past the end a read gives nothing and leaves the position alone.
  ASSERT_EQ(stream.seek(200, kStreamSeekSet, nullptr), kSOk);
  EXPECT_EQ(stream.read(buffer.data(), 10, nullptr), kSFalse);
  EXPECT_EQ(stream.position(), 200u);

  // Within the file exactly the count is copied, nothing beyond it.
  ASSERT_EQ(stream.seek(10, kStreamSeekSet, nullptr), kSOk);
  buffer.assign(16, 0xEE);
  EXPECT_EQ(stream.read(buffer.data(), 3, &done), kSOk);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{10, 11, 12, 0xEE}));
  EXPECT_EQ(stream.position(), 13u);

  EXPECT_EQ(stream.read(nullptr, 3, &done), kStgEInvalidPointer);
  EXPECT_EQ(stream.position(), 13u);
}

TEST(FileStreamStateTest, SeeksRefuseSumsOutsideTheRangeAndKeepThePosition) {
  struct Step {
    std::int64_t move;
    std::uint32_t origin;
    HResult result;
    std::uint64_t position;  // afterwards
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"end plus 0 is the size", {{0, kStreamSeekEnd, kSOk, 100}}},
      {"end minus 1", {{-1, kStreamSeekEnd, kSOk, 99}}},
      {"set -1", {{-1, kStreamSeekSet, kStgEInvalidFunction, 0}}},
      {"cur -1 at 0", {{-1, kStreamSeekCur, kStgEInvalidFunction, 0}}},
      {"before the start from the end", {{-101, kStreamSeekEnd, kStgEInvalidFunction, 0}}},
      {"origin 3", {{0, 3, kStgEInvalidFunction, 0}}},
      {"the smallest move",
       {{50, kStreamSeekSet, kSOk, 50}, {kMinMove, kStreamSeekCur, kStgEInvalidFunction, 50}}},
      {"2^63 + 2^63 overflows, in either direction",
       {{kMaxMove, kStreamSeekSet, kSOk, (1ull << 63) - 1},
        {1, kStreamSeekCur, kSOk, 1ull << 63},
        {kMaxMove, kStreamSeekCur, kSOk, kMax},
        {1, kStreamSeekCur, kStgEInvalidFunction, kMax},
        {kMinMove, kStreamSeekCur, kSOk, (1ull << 63) - 1},
        {kMinMove, kStreamSeekCur, kStgEInvalidFunction, (1ull << 63) - 1},
        {kMaxMove, kStreamSeekEnd, kSOk, 100 + (1ull << 63) - 1},
        {kMaxMove, kStreamSeekCur, kStgEInvalidFunction, 100 + (1ull << 63) - 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileStreamState stream = hundred_bytes();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& step = c.steps[i];
      std::uint64_t reported = 12345;
      EXPECT_EQ(stream.seek(step.move, step.origin, &reported), step.result);
      EXPECT_EQ(stream.position(), step.position);
      EXPECT_EQ(reported, step.result == kSOk ? step.position : 12345u);
    }
  }
}

// A pull task of its own on a thread: it answers each read with `answer`
// and notes what was asked.
class FakePull {
 public:
  explicit FakePull(std::function<transfer::PullReply(const transfer::PullJob&)> answer)
      : answer_(std::move(answer)) {
    auto [jobs, queue] = runtime::unbounded_queue<transfer::PullJob>();
    requester_.emplace(std::move(jobs), runtime::system_clock());
    queue_ = std::move(queue);
    thread_ = std::thread([this] {
      while (!stop_) {
        if (auto job = queue_.try_receive()) {
          {
            std::lock_guard lock(mu_);
            asked_.push_back({job->file, job->offset, job->count});
          }
          job->reply.send(answer_(*job));
        } else {
          std::this_thread::sleep_for(1ms);
        }
      }
    });
  }
  ~FakePull() {
    stop_ = true;
    thread_.join();
  }

  transfer::PullRequester requester() const { return *requester_; }
  struct Asked {
    std::uint32_t file;
    std::uint64_t offset, count;
    friend bool operator==(const Asked&, const Asked&) = default;
  };
  std::vector<Asked> asked() {
    std::lock_guard lock(mu_);
    return asked_;
  }

 private:
  std::function<transfer::PullReply(const transfer::PullJob&)> answer_;
  std::optional<transfer::PullRequester> requester_;
  runtime::Receiver<transfer::PullJob> queue_;
  std::mutex mu_;
  std::vector<Asked> asked_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

TEST(FileStreamStateTest, PullingReadsAskForTheRangeAtThePositionOnEveryCall) {
  // A file of 6 bytes; the fake answers like the real task, fewer at the end.
  const Bytes file = {1, 2, 3, 4, 5, 6};
  FakePull pull([&](const transfer::PullJob& job) -> transfer::PullReply {
    const auto start = std::min<std::uint64_t>(job.offset, file.size());
    const auto n = std::min<std::uint64_t>(job.count, file.size() - start);
    return Bytes(file.begin() + start, file.begin() + start + n);
  });
  FileStreamState stream = FileStreamState::pulling(u"r.bin", 4, pull.requester(), 6);
  Bytes buffer(8, 0);
  std::uint32_t done = 0;
  EXPECT_EQ(stream.read(buffer.data(), 4, &done), kSOk);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(stream.read(buffer.data(), 4, &done), kSFalse);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 2), (Bytes{5, 6}));
  EXPECT_EQ(stream.read(buffer.data(), 0, &done), kSOk);
  EXPECT_EQ(stream.read(buffer.data(), 4, &done), kSFalse);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(stream.position(), 6u);
  EXPECT_EQ(pull.asked(),
            (std::vector<FakePull::Asked>{{4, 0, 4}, {4, 4, 4}, {4, 6, 0}, {4, 6, 4}}));
}

TEST(FileStreamStateTest, APullAnsweringMoreThanAskedIsCutToTheCount) {
  FakePull pull([](const transfer::PullJob&) -> transfer::PullReply { return Bytes(64, 0xAB); });
  FileStreamState stream = FileStreamState::pulling(u"r.bin", 0, pull.requester(), 1000);
  Bytes buffer(16, 0);
  std::uint32_t done = 0;
  EXPECT_EQ(stream.read(buffer.data(), 8, &done), kSOk);
  EXPECT_EQ(done, 8u);
  EXPECT_EQ(Bytes(buffer.begin() + 7, buffer.begin() + 9), (Bytes{0xAB, 0}));
  EXPECT_EQ(stream.position(), 8u);
}

TEST(FileStreamStateTest, AFailedPullIsLoggedAndLeavesNoMark) {
  velkaro::testing::LogLines log;
  std::atomic<bool> fail_reads = true;
  FakePull pull([&](const transfer::PullJob&) -> transfer::PullReply {
    if (fail_reads) return fail("the connection broke");
    return Bytes{9};
  });
  FileStreamState stream = FileStreamState::pulling(u"r.bin", 7, pull.requester(), 3);
  ASSERT_EQ(stream.seek(2, kStreamSeekSet, nullptr), kSOk);
  Bytes buffer(4, 0);
  std::uint32_t done = 77;
  EXPECT_EQ(stream.read(buffer.data(), 1, &done), kUnexpectedNetworkError);
  EXPECT_EQ(done, 77u);
  EXPECT_EQ(stream.position(), 2u);
  EXPECT_TRUE(log.has("debug Pasting file 7 failed: the connection broke"));

  // The next read pulls again.
  fail_reads = false;
  EXPECT_EQ(stream.read(buffer.data(), 1, &done), kSOk);
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(stream.position(), 3u);

  // A copy whose pull has ended fails at once.
  auto [jobs, queue] = runtime::unbounded_queue<transfer::PullJob>();
  queue.close();
  FileStreamState ended = FileStreamState::pulling(
      u"r.bin", 2, transfer::PullRequester(jobs, runtime::system_clock()), 3);
  EXPECT_EQ(ended.read(buffer.data(), 1, &done), kUnexpectedNetworkError);
  EXPECT_TRUE(log.has("debug Pasting file 2 failed: the copy is no longer pulled"));
}

}  // namespace
}  // namespace velkaro::daemon::virtual_files
