#pragma once

// Awaiting work that runs on another strand (a connection's, say) with the
// caller's cancellation carried over safely. Plain co_spawn with
// use_awaitable hands the caller's cancellation slot to the child, so an
// abort emitted on the caller's strand would run the child's cancellation
// handlers while the child, on its own strand, installs or clears them: a
// data race. Here the child has a signal of its own, and the caller's
// cancellation only posts its emission onto the child's strand.

#include <memory>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace velkaro::runtime {

template <typename T>
asio::awaitable<T> run_on(asio::any_io_executor strand, asio::awaitable<T> op) {
  auto signal = std::make_shared<asio::cancellation_signal>();
  auto state = co_await asio::this_coro::cancellation_state;
  auto slot = state.slot();
  if (slot.is_connected()) {
    slot.assign([signal, strand](asio::cancellation_type type) {
      asio::dispatch(strand, [signal, type] { signal->emit(type); });
    });
  }
  // Whatever way the child ends, the caller's slot lets go of the handler.
  struct Release {
    asio::cancellation_slot slot;
    ~Release() {
      if (slot.is_connected()) slot.clear();
    }
  } release{slot};
  co_return co_await asio::co_spawn(
      strand, std::move(op), asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable));
}

}  // namespace velkaro::runtime
