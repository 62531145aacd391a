#pragma once
// Runs one step against a deadline on the injectable clock. When the limit
// passes first, the step is cancelled and has ended by the time this
// returns, so an abandoned step leaves nothing running.

#include <optional>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include "runtime/clock.hpp"

namespace velkaro::ui {

template <typename T>
asio::awaitable<std::optional<T>> within_limit(runtime::Clock& clock,
                                               runtime::Clock::duration limit,
                                               asio::awaitable<T> step) {
  using namespace asio::experimental::awaitable_operators;
  const auto deadline = clock.now() + limit;
  auto done = co_await (std::move(step) || clock.sleep_until(deadline));
  if (done.index() != 0) co_return std::nullopt;
  co_return std::optional<T>(std::move(std::get<0>(done)));
}

}  // namespace velkaro::ui
