#pragma once

// Waiting, in real time, for a task the test started to end.

#include <chrono>
#include <thread>

namespace velkaro::testing {

// True once `task` has finished; false when it is still running after
// `limit`. Looks every 2 ms.
template <typename Task>
bool finishes_within(const Task& task, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!task.is_finished() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return task.is_finished();
}

}  // namespace velkaro::testing
