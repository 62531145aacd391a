#include "pool_round_trip.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "daemon/network/connection_strand.hpp"
#include "daemon/transfer/file_jobs.hpp"
#include "runtime/run_on.hpp"

namespace {

namespace transfer = velkaro::daemon::transfer;
using Clock = std::chrono::steady_clock;

asio::awaitable<std::vector<double>> round_trips(int rounds, Clock::duration idle) {
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(rounds));
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (int i = 0; i < rounds; ++i) {
    if (idle > Clock::duration::zero()) {
      pause.expires_after(idle);
      co_await pause.async_wait(asio::use_awaitable);
    }
    const auto start = Clock::now();
    (void)co_await transfer::run_file_job(transfer::FileJob::write, [] { return 0; });
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  co_return us;
}

asio::awaitable<std::vector<double>> on_a_strand(int rounds, Clock::duration idle) {
  const auto strand =
      velkaro::daemon::network::new_connection_strand(co_await asio::this_coro::executor);
  co_return co_await velkaro::runtime::run_on(strand, round_trips(rounds, idle));
}

double quantile(const std::vector<double>& sorted, double q) {
  const auto at = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1));
  return sorted[at];
}

}  // namespace

void print_pool_round_trip(velkaro::runtime::Runtime& rt, int rounds) {
  using std::chrono::microseconds;
  for (const auto& [kind, idle] : {std::pair{"back to back", microseconds(0)},
                                   std::pair{"after 500 us idle", microseconds(500)}}) {
    auto us = rt.block_on(on_a_strand(rounds, idle));
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    std::printf("pool round trip %s p50 %.0f us p99 %.0f us\n", kind, quantile(us, 0.5),
                quantile(us, 0.99));
    std::fflush(stdout);
  }
}
