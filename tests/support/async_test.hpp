#pragma once

// Running coroutines in tests: on a single-threaded io_context, so that a
// test decides exactly when work happens, and bounded in time so that a
// broken test fails instead of hanging.

#include <chrono>
#include <future>
#include <utility>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

namespace velkaro::testing {

// Runs ready work until nothing is left to do right now (at most
// `limit` handlers, so that a task that never waits cannot hang the test).
inline void drain(asio::io_context& io, int limit = 100000) {
  io.restart();
  for (int i = 0; i < limit && io.poll_one() != 0; ++i) {
  }
}

// Runs `task` to completion on `io` (at most `limit`) and returns its value.
template <typename T>
T run_to_end(asio::io_context& io, asio::awaitable<T> task,
             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto fut = asio::co_spawn(io, std::move(task), asio::use_future);
  io.restart();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (fut.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    io.run_for(std::chrono::milliseconds(5));
    io.restart();
  }
  if (fut.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    ADD_FAILURE() << "the task did not finish in time";
    throw std::runtime_error("task did not finish in time");
  }
  return fut.get();
}

template <typename T>
T run_to_end(asio::awaitable<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  asio::io_context io;
  return run_to_end(io, std::move(task), limit);
}

}  // namespace velkaro::testing
