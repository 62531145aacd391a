#pragma once

// Running an operation under a deadline of the injectable clock: whichever
// finishes first wins and the other is cancelled.

#include <asio/experimental/awaitable_operators.hpp>
#include <optional>
#include <utility>

#include "runtime/clock.hpp"

namespace velkaro::daemon::network {

// The operation's value, or nothing when the deadline passed first.
template <typename T>
asio::awaitable<std::optional<T>> within(runtime::Clock& clock, runtime::Clock::time_point deadline,
                                         asio::awaitable<T> op) {
  using namespace asio::experimental::awaitable_operators;
  auto r = co_await (std::move(op) || clock.sleep_until(deadline));
  if (r.index() == 0) co_return std::optional<T>(std::get<0>(std::move(r)));
  co_return std::nullopt;
}

}  // namespace velkaro::daemon::network
