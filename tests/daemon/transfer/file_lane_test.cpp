#include "daemon/transfer/file_lane.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "file_job_fault.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::daemon::transfer {
namespace {

using namespace std::chrono_literals;

// What the lane's jobs did, seen from the pool's threads.
struct Record {
  std::mutex mu;
  std::vector<int> ran;
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};

  void enter(int n) {
    const int now = ++inside;
    int most = most_inside.load();
    while (now > most && !most_inside.compare_exchange_weak(most, now)) {
    }
    std::lock_guard lock(mu);
    ran.push_back(n);
  }
  void leave() { --inside; }
  std::vector<int> seen() {
    std::lock_guard lock(mu);
    return ran;
  }
};

// A job that records itself and gives `n` back.
LaneJob counted(std::shared_ptr<Record> record, int n) {
  return [record, n]() -> Result<std::size_t> {
    record->enter(n);
    // Long enough for a second thread to step in if the lane let one.
    std::this_thread::yield();
    record->leave();
    return static_cast<std::size_t>(n);
  };
}

// A gate that a job waits at until the test opens it.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::promise<void> reached_promise;
  std::future<void> reached = reached_promise.get_future();
};

class FileLaneTest : public ::testing::Test {
 protected:
  template <typename T>
  T run(asio::awaitable<T> task) {
    auto done = asio::co_spawn(strand_, std::move(task), asio::use_future);
    EXPECT_EQ(done.wait_for(20s), std::future_status::ready) << "the lane did not answer";
    return done.get();
  }

  bool on_strand() const {
    return strand_.target<asio::strand<asio::any_io_executor>>()->running_in_this_thread();
  }

  runtime::Runtime rt_{4};
  asio::any_io_executor strand_ = asio::make_strand(rt_.executor());
  std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

TEST_F(FileLaneTest, RunsJobsOneAtATimeInOrderAndAnswersOnTheAwaitingStrand) {
  constexpr int kJobs = 300;
  auto outcomes = run([this]() -> asio::awaitable<std::vector<std::size_t>> {
    FileLane lane(strand_);
    std::vector<std::size_t> got;
    // Queued in bursts, so that jobs both wait behind a running one and
    // find the lane idle.
    for (int burst = 0; burst < kJobs; burst += 30) {
      for (int n = burst; n < burst + 30; ++n) lane.queue(FileJob::write, counted(record_, n));
      for (int n = burst; n < burst + 30; ++n) {
        auto outcome = co_await lane.next_outcome();
        EXPECT_TRUE(on_strand()) << "an outcome came back on another thread";
        if (!outcome || !*outcome) {
          ADD_FAILURE() << "job " << n << " failed: "
                        << (outcome ? outcome->error().text() : "it did not complete");
          co_return got;
        }
        got.push_back(**outcome);
      }
    }
    co_return got;
  }());
  std::vector<std::size_t> expected;
  for (int n = 0; n < kJobs; ++n) expected.push_back(static_cast<std::size_t>(n));
  EXPECT_EQ(outcomes, expected);
  std::vector<int> order(expected.begin(), expected.end());
  EXPECT_EQ(record_->seen(), order);
  EXPECT_EQ(record_->most_inside.load(), 1) << "two jobs of one lane ran at once";
}

TEST_F(FileLaneTest, AFailureDropsEveryJobBehindItUntilItsOutcomeIsTaken) {
  struct Case {
    const char* name;
    std::function<void(FileLane&, std::shared_ptr<Record>)> queue_failing;
    bool completed;  // an error result rather than a job that did not complete
    std::vector<int> ran;
  };
  const Case cases[] = {
      {"an error result",
       [](FileLane& lane, std::shared_ptr<Record> record) {
         lane.queue(FileJob::write, [record]() -> Result<std::size_t> {
           record->enter(1);
           record->leave();
           return fail("No space left on device");
         });
       },
       true,
       {0, 1, 5}},
      {"a job that throws",
       [](FileLane& lane, std::shared_ptr<Record> record) {
         lane.queue(FileJob::write, [record]() -> Result<std::size_t> {
           record->enter(1);
           record->leave();
           throw std::runtime_error("gone");
         });
       },
       false,
       {0, 1, 5}},
      {"a job the fault picks",
       [](FileLane& lane, std::shared_ptr<Record> record) {
         lane.queue(FileJob::open, counted(record, 1));
       },
       false,
       {0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record_ = std::make_shared<Record>();
    const velkaro::testing::FileJobFaultGuard fault(FileJob::open, 1);
    auto gate = std::make_shared<Gate>();
    run([&, gate]() -> asio::awaitable<void> {
      FileLane lane(strand_);
      // The first job holds the lane until the failing one and two more
      // are queued behind it.
      lane.queue(FileJob::write, [record = record_, gate]() -> Result<std::size_t> {
        record->enter(0);
        gate->opened.wait();
        record->leave();
        return 0;
      });
      c.queue_failing(lane, record_);
      lane.queue(FileJob::write, counted(record_, 2));
      lane.queue(FileJob::write, counted(record_, 3));
      gate->open.set_value();
      auto first = co_await lane.next_outcome();
      EXPECT_TRUE(first && *first);
      // Queued once the failure happened, before it is taken: dropped too.
      lane.queue(FileJob::write, counted(record_, 4));
      auto failed = co_await lane.next_outcome();
      if (c.completed) {
        EXPECT_TRUE(failed && !*failed && failed->error().text() == "No space left on device");
      } else {
        EXPECT_FALSE(failed);
      }
      // Nothing is left that could answer: the dropped jobs never do.
      EXPECT_FALSE(co_await lane.next_outcome());
      // Once it is taken the lane takes jobs again.
      lane.queue(FileJob::write, counted(record_, 5));
      auto after = co_await lane.next_outcome();
      EXPECT_TRUE(after && *after && **after == 5u);
    }());
    EXPECT_EQ(record_->seen(), c.ran) << "a job behind the failure ran";
  }
}

TEST_F(FileLaneTest, SettlingDropsWhatIsQueuedAndEndsOnlyAfterTheRunningJob) {
  auto gate = std::make_shared<Gate>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto lane = std::make_shared<std::unique_ptr<FileLane>>();
  auto reached = std::make_shared<std::atomic<bool>>(false);
  // Kept beside the test, since the coroutine outlives the statement that
  // starts it.
  auto settle_task = [&, gate, finished, reached]() -> asio::awaitable<bool> {
    *lane = std::make_unique<FileLane>(strand_);
    (*lane)->queue(FileJob::write, [record = record_, gate, finished]() -> Result<std::size_t> {
      record->enter(0);
      gate->reached_promise.set_value();
      gate->opened.wait();
      record->leave();
      finished->store(true);
      return 0;
    });
    // Queued behind it once it runs, so that they wait in the lane.
    gate->reached.wait();
    (*lane)->queue(FileJob::write, counted(record_, 1));
    (*lane)->queue(FileJob::write, counted(record_, 2));
    reached->store(true);
    co_await (*lane)->settle();
    const bool after_the_running_one = finished->load();
    // A settled lane takes nothing more.
    (*lane)->queue(FileJob::write, counted(record_, 3));
    co_return after_the_running_one;
  };
  auto settled = asio::co_spawn(strand_, settle_task(), asio::use_future);
  // The running job holds the settle back; it cannot have ended.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!reached->load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(reached->load());
  EXPECT_EQ(settled.wait_for(0s), std::future_status::timeout);
  gate->open.set_value();
  ASSERT_EQ(settled.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(settled.get()) << "settle ended before the running job";
  // A later job on the same strand runs after anything the lane could
  // still have run.
  run([&]() -> asio::awaitable<void> {
    lane->reset();
    co_return;
  }());
  EXPECT_EQ(record_->seen(), std::vector<int>{0});
}

TEST_F(FileLaneTest, LettingGoOfTheLaneWhileAJobRunsKeepsWhatTheJobHoldsAndRunsNoMore) {
  auto gate = std::make_shared<Gate>();
  auto done = std::make_shared<std::promise<std::string>>();
  auto ended = done->get_future();
  run([&, gate, done]() -> asio::awaitable<void> {
    FileLane lane(strand_);
    auto held = std::make_shared<std::string>("the job's buffer");
    lane.queue(FileJob::write, [record = record_, gate, held, done]() -> Result<std::size_t> {
      record->enter(0);
      gate->reached_promise.set_value();
      gate->opened.wait();
      done->set_value(*held);
      record->leave();
      return held->size();
    });
    lane.queue(FileJob::write, counted(record_, 1));
    gate->reached.wait();
    co_return;  // the lane and the owner's reference to the buffer go here
  }());
  gate->open.set_value();
  ASSERT_EQ(ended.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(ended.get(), "the job's buffer");
  // The queued job went with the lane.
  EXPECT_EQ(record_->seen(), std::vector<int>{0});
}

}  // namespace
}  // namespace velkaro::daemon::transfer
