#pragma once
// Runs one step against a deadline on the injectable clock. When the limit
// passes first, the step is cancelled and has ended by the time this
// returns, so an abandoned step leaves nothing running.
//
// The step runs as a task on a strand of its own and reports through a
// one-shot reply; the cancellation is emitted on that strand, so it never
// races with the step itself.

#include <memory>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include "runtime/clock.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/select.hpp"

namespace velkaro::ui {

namespace detail {
// Sends the step's value; a step that fails or is cancelled drops the
// sender without one. Holds the signal its cancellation slot lives in.
template <typename T>
asio::awaitable<void> run_step(asio::awaitable<T> step, runtime::OneshotSender<T> done,
                               std::shared_ptr<asio::cancellation_signal> keep_signal) {
  (void)keep_signal;
  try {
    T value = co_await std::move(step);
    done.send(std::move(value));
  } catch (...) {
    // Cancelled at the limit (or failed): the caller learns by the dropped
    // sender.
  }
}
}  // namespace detail

template <typename T>
asio::awaitable<std::optional<T>> within_limit(runtime::Clock& clock,
                                               runtime::Clock::duration limit,
                                               asio::awaitable<T> step) {
  const auto deadline = clock.now() + limit;
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto signal = std::make_shared<asio::cancellation_signal>();
  auto [done_tx, done_rx] = runtime::oneshot<T>();
  auto slot = signal->slot();
  asio::co_spawn(strand, detail::run_step(std::move(step), std::move(done_tx), signal),
                 asio::bind_cancellation_slot(slot, asio::detached));
  auto reply = runtime::on_reply(done_rx);
  auto timeout = runtime::on_deadline(clock, deadline);
  if (co_await runtime::select(runtime::SelectOrder::kFixed, reply, timeout) == 0) {
    co_return std::move(reply.value);
  }
  asio::post(strand, [signal] { signal->emit(asio::cancellation_type::terminal); });
  // Waits until the step has ended; a value it made meanwhile is dropped.
  co_await done_rx.wait_ready(runtime::detail::OnAbort::kReturn);
  co_return std::nullopt;
}

}  // namespace velkaro::ui
