#pragma once
// Who handles what the client session received. The loop handles every
// branch it selects; the frame reader handles an input frame itself when
// nothing queued waits before it and the loop waits with nothing in hand,
// so that a key or a move is injected by the thread that read it. Both run
// on the link's strand: the strand makes one handler at a time true, and
// the flags below need no lock. Whoever handles holds the turn; the loop
// waits for a turn the reader holds before it handles what it selected.

#include <chrono>
#include <optional>
#include <system_error>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "daemon/network/client_link_io.hpp"
#include "runtime/clock.hpp"

namespace velkaro::daemon::service {

using network::AtOnce;

class InputTurn {
 public:
  explicit InputTurn(const asio::any_io_executor& strand)
      : released_(strand, asio::steady_timer::time_point::max()) {}

  // The reader may take the turn: the loop runs, nobody handles and the
  // loop does not wait for it (so a stream of input cannot starve it).
  bool free() const { return open_ && !busy_ && !waiting_; }
  bool open() const { return open_; }

  // Taken at once when free (without a suspension), else once the reader
  // gives it back.
  asio::awaitable<void> take() {
    if (busy_) {
      waiting_ = true;
      while (busy_) {
        std::error_code woken;
        co_await released_.async_wait(asio::redirect_error(asio::use_awaitable, woken));
      }
      waiting_ = false;
    }
    busy_ = true;
  }
  void take_now() { busy_ = true; }
  void give_back() {
    busy_ = false;
    released_.cancel();
  }
  // The loop ended: the reader only hands frames on from now on.
  void close() {
    open_ = false;
    give_back();
  }

  // When a frame last arrived and when a liveness ping went out since, kept
  // here because either handler may take a frame.
  runtime::Clock::time_point last_frame{};
  std::optional<runtime::Clock::time_point> ping_sent;

 private:
  bool open_ = true;
  bool busy_ = false;
  bool waiting_ = false;
  asio::steady_timer released_;
};

}  // namespace velkaro::daemon::service
