#pragma once

// The daemon state's log ring as the transfer tests compare it.

#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "daemon/daemon_state.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::daemon::transfer {

// Every entry of `state`'s log ring as "<level> <source> <message>", oldest
// first, read on `rt`.
inline std::vector<std::string> log_ring_lines(runtime::Runtime& rt, const SharedState& state) {
  return rt.block_on([](SharedState s) -> asio::awaitable<std::vector<std::string>> {
    auto guard = co_await s->read();
    std::vector<std::string> out;
    for (const auto& e : guard->log) out.push_back(e.level + " " + e.source + " " + e.message);
    co_return out;
  }(state));
}

}  // namespace velkaro::daemon::transfer
