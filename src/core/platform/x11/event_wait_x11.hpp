#pragma once

// Waiting on a display connection for one kind of event, for a bounded
// time: Xlib's own calls for that wait for ever.

#include <poll.h>

#include <X11/Xlib.h>

#include <chrono>

namespace velkaro::core::platform::x11 {

// Takes the first queued or arriving event for which `match` holds,
// handing every other one to `other`. False when `deadline` passed or the
// connection broke first.
template <typename Match, typename Other>
bool wait_for_event(Display* d, std::chrono::steady_clock::time_point deadline, Match match,
                    Other other, XEvent& out) {
  for (;;) {
    while (XPending(d) > 0) {
      XNextEvent(d, &out);
      if (match(out)) return true;
      other(out);
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    const int n = poll(&fd, 1, static_cast<int>(left.count()));
    if (n < 0) continue;
    if (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  }
}

}  // namespace velkaro::core::platform::x11
