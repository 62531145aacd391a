#include "ping_load.hpp"

#include <fmt/format.h>

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "client_setup.hpp"

namespace proto = velkaro::core::protocol;
using Clock = std::chrono::steady_clock;

namespace peer_harness {
namespace {

long long percentile_us(std::vector<Clock::duration> sorted, double share) {
  if (sorted.empty()) return 0;
  std::sort(sorted.begin(), sorted.end());
  const auto at = std::min(sorted.size() - 1, static_cast<std::size_t>(share * sorted.size()));
  return std::chrono::duration_cast<std::chrono::microseconds>(sorted[at]).count();
}

asio::awaitable<void> run_load(std::shared_ptr<PingLoad> load, Clock::duration length,
                               SendMessage send) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto start = Clock::now();
  std::uint64_t pings = 0;
  std::error_code ec;
  for (auto next = start; next < start + length; next += std::chrono::milliseconds(1)) {
    if (load->until_served && load->serves_done > load->serves_done_at_start &&
        load->serves_running == 0) {
      break;
    }
    // A tick missed while the harness was busy is skipped, not made up.
    if (Clock::now() > next + std::chrono::milliseconds(1)) continue;
    timer.expires_at(next);
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    const std::int32_t dx = pings % 2 == 0 ? 1 : -1;
    send(proto::Message{velkaro::core::MouseMoveEvent{dx, 0, 0}});
    load->waiting.push_back(Clock::now());
    send(proto::Message{proto::Ping{}});
    ++pings;
  }
  // The last answers get a moment to come.
  timer.expires_after(std::chrono::milliseconds(500));
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  load->running = false;
  load->waiting.clear();
  const auto trips = std::move(load->round_trips);
  load->round_trips.clear();
  say(fmt::format("LOAD pings {} pongs {} p50 {} p99 {}", pings, trips.size(),
                  percentile_us(trips, 0.50), percentile_us(trips, 0.99)));
}

}  // namespace

bool load_command(const std::shared_ptr<PingLoad>& load, const std::string& command,
                  std::istream& words, const asio::any_io_executor& executor,
                  const SendMessage& send) {
  if (command != "load") return false;
  double seconds = 0;
  std::string until;
  if (!(words >> seconds) || seconds <= 0 || load->running ||
      ((words >> until) && until != "served")) {
    say("ERROR load needs a number of seconds and may end when served, one load at a time");
    return true;
  }
  load->running = true;
  load->until_served = until == "served";
  load->serves_done_at_start = load->serves_done;
  load->waiting.clear();
  load->round_trips.clear();
  const auto length =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  asio::co_spawn(executor, run_load(load, length, send), asio::detached);
  return true;
}

void serve_began(PingLoad& load) { ++load.serves_running; }

void serve_ended(PingLoad& load, bool served) {
  --load.serves_running;
  if (served) ++load.serves_done;
}

void load_received(PingLoad& load, const proto::Message& message) {
  if (!load.running || !std::holds_alternative<proto::Pong>(message) || load.waiting.empty()) {
    return;
  }
  load.round_trips.push_back(Clock::now() - load.waiting.front());
  load.waiting.pop_front();
}

}  // namespace peer_harness
