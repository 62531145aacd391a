#pragma once

// The request helpers against a scripted daemon, on a multi-threaded
// runtime, with the helpers' limits on a clock the test moves.

#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "fake_daemon.hpp"
#include "fake_daemon_options.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "ui/control/client_slot.hpp"
#include "ui/control/request_helpers.hpp"

namespace velkaro::ui {

template <typename T>
asio::awaitable<std::optional<T>> held_result(asio::awaitable<T> task) {
  co_return co_await std::move(task);
}

// A task without a value: true once it has ended.
struct Ended {
  bool ended = false;
};
inline asio::awaitable<Ended> ended(asio::awaitable<void> task) {
  co_await std::move(task);
  co_return Ended{true};
}

class HelperFixture : public ::testing::Test {
 protected:
  ClientOptions options() { return testing::fake_daemon_options(daemon_, clock_); }

  template <typename T>
  std::future<std::optional<T>> start(asio::awaitable<T> task) {
    return asio::co_spawn(runtime_.executor(), held_result(std::move(task)), asio::use_future);
  }

  // Runs `task` to its end. With a `step`, the clock moves by it whenever
  // something sleeps on it, but only once the daemon has received
  // `new_lines` more lines: a limit is then passed only while the helper
  // waits for an answer, never while a real connect or write is under way.
  // Without one the clock stands still, so the task must end by itself.
  template <typename T>
  T run(asio::awaitable<T> task, std::chrono::milliseconds step = std::chrono::milliseconds(0),
        std::size_t new_lines = 0) {
    const std::size_t before = daemon_.lines().size();
    auto running = start(std::move(task));
    if (step.count() > 0 && new_lines > 0) daemon_.wait_for_lines(before + new_lines);
    // Bounded, so that a broken helper fails the test instead of hanging it.
    for (int i = 0; i < 10000; ++i) {
      if (running.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready) break;
      if (step.count() > 0 && clock_.sleepers() > 0) {
        clock_.advance(step);
        advanced_ += step;
      }
    }
    if (running.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      ADD_FAILURE() << "the helper did not finish";
      throw std::runtime_error("the helper did not finish");
    }
    return *running.get();
  }
  void run(asio::awaitable<void> task,
           std::chrono::milliseconds step = std::chrono::milliseconds(0),
           std::size_t new_lines = 0) {
    run(ended(std::move(task)), step, new_lines);
  }

  bool holder_is_empty() {
    auto holder = slot_.holder();
    auto held = holder->try_lock();
    return held && !(*held)->has_value();
  }

  testing::FakeDaemon daemon_;
  runtime::ManualClock clock_;
  std::chrono::milliseconds advanced_{0};
  runtime::Runtime runtime_{4};
  ClientSlot slot_{options()};
};

}  // namespace velkaro::ui
