#pragma once

// Running an operation under a deadline of the injectable clock: whichever
// finishes first wins and the other is cancelled.

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <optional>
#include <system_error>
#include <utility>

#include "runtime/clock.hpp"

namespace velkaro::daemon::network {

// The operation's value, or nothing when the deadline passed first.
template <typename T>
asio::awaitable<std::optional<T>> within(runtime::Clock& clock, runtime::Clock::time_point deadline,
                                         asio::awaitable<T> op) {
  using namespace asio::experimental::awaitable_operators;
  if (&clock != &runtime::system_clock()) {
    auto r = co_await (std::move(op) || clock.sleep_until(deadline));
    if (r.index() == 0) co_return std::optional<T>(std::get<0>(std::move(r)));
    co_return std::nullopt;
  }
  // With the system clock the deadline is a timer of its own, whose
  // cancellation is an error code: the clock's sleep throws when it is
  // cancelled, and an exception for every operation that beats its deadline
  // (every message the client sends its server) would cost more than the
  // operation itself.
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  std::error_code ec;
  auto r =
      co_await (std::move(op) || timer.async_wait(asio::redirect_error(asio::use_awaitable, ec)));
  if (r.index() == 0) co_return std::optional<T>(std::get<0>(std::move(r)));
  // Cancelled from outside before either ended: as the operation would.
  if (ec) throw asio::system_error(ec);
  co_return std::nullopt;
}

}  // namespace velkaro::daemon::network
