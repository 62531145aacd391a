// Input frames through a PeerLink over a loopback TLS connection, against a
// plain loop of async_write of the same frames on the same stream, in the
// same run: frames per second and allocations per frame. Every frame is one
// allocation of its own (the caller's vector); what the bench reports is
// what comes on top of it.
//
//   link_bench [frames per round] [payload bytes] [runtime threads]

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../crossing_bench/allocation_counter.hpp"
#include "../support/tls_pair.hpp"
#include "daemon/network/connection.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/network/link_stream.hpp"
#include "daemon/network/peer_link.hpp"
#include "daemon/security/identity.hpp"
#include "runtime/runtime.hpp"

namespace {

namespace net = velkaro::daemon::network;
namespace security = velkaro::daemon::security;
using velkaro::bench::allocation_count;
using Clock = std::chrono::steady_clock;
namespace vb = velkaro::bench;

template <typename T>
T wait(std::future<T>& f) {
  if (f.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    std::fprintf(stderr, "a task did not finish in time\n");
    std::abort();
  }
  return f.get();
}

struct Pair {
  std::shared_ptr<const security::LocalIdentity> server_id, client_id;
  std::shared_ptr<net::TlsStream> server, client;
};

// Both ends on connection strands of their own, as the daemon makes them.
Pair tls_pair(velkaro::runtime::Runtime& rt) {
  Pair p;
  p.server_id = vb::make_identity("server");
  p.client_id = vb::make_identity("client");
  auto ends = vb::tls_pair(rt, *p.server_id, *p.client_id, vb::NoDelay::on);
  p.server = std::move(ends.server);
  p.client = std::move(ends.client);
  return p;
}

// The far side: reads `frames` frames of `payload` bytes into one fixed
// buffer (no allocation of its own), checking every length prefix.
asio::awaitable<bool> read_frames(net::TlsStream& stream, std::size_t frames, std::size_t payload) {
  std::array<std::uint8_t, 64 * 1024> buf;
  const std::size_t frame_size = payload + 4;
  std::size_t offset = 0;  // position within the current frame
  std::size_t done = 0;
  bool intact = true;
  while (done < frames) {
    std::error_code ec;
    const std::size_t n = co_await stream.async_read_some(
        asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (offset < 4) {
        const std::uint8_t want = static_cast<std::uint8_t>(payload >> (8 * (3 - offset)));
        intact = intact && buf[i] == want;
      }
      if (++offset == frame_size) {
        offset = 0;
        ++done;
      }
    }
  }
  co_return intact;
}

std::vector<std::uint8_t> payload_of(std::size_t size, std::size_t n) {
  std::vector<std::uint8_t> f(size);
  for (std::size_t i = 0; i < size; ++i) f[i] = static_cast<std::uint8_t>(n + i);
  return f;
}

// The reference: one coroutine writing whole frames (prefix included).
asio::awaitable<void> plain_writes(net::TlsStream& stream, std::size_t frames,
                                   std::size_t payload) {
  for (std::size_t n = 0; n < frames; ++n) {
    auto frame = payload_of(payload + 4, n);
    const auto len = static_cast<std::uint32_t>(payload);
    frame[0] = static_cast<std::uint8_t>(len >> 24);
    frame[1] = static_cast<std::uint8_t>(len >> 16);
    frame[2] = static_cast<std::uint8_t>(len >> 8);
    frame[3] = static_cast<std::uint8_t>(len);
    std::error_code ec;
    co_await asio::async_write(stream, asio::buffer(frame),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
  }
}

// The link's senders: as fast as the writer takes frames, never letting
// the input queue come near its limit.
asio::awaitable<void> queue_frames(net::PeerLink link, std::size_t frames, std::size_t payload) {
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (std::size_t n = 0; n < frames;) {
    if (link.shared().queues->input_size() >= net::kInputQueueCapacity / 2) {
      pause.expires_after(std::chrono::microseconds(50));
      co_await pause.async_wait(asio::use_awaitable);
      continue;
    }
    if (!net::try_queue_frame(link, payload_of(payload, n))) co_return;
    ++n;
  }
}

struct Figures {
  double frames_per_second = 0;
  double allocations_per_frame = 0;  // past the frame's own
  bool intact = false;
};

Figures plain_round(velkaro::runtime::Runtime&, Pair& p, std::size_t frames, std::size_t payload) {
  const auto before = allocation_count();
  const auto start = Clock::now();
  auto read = asio::co_spawn(p.client->get_executor(), read_frames(*p.client, frames, payload),
                             asio::use_future);
  auto written = asio::co_spawn(p.server->get_executor(), plain_writes(*p.server, frames, payload),
                                asio::use_future);
  wait(written);
  const bool intact = wait(read);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto allocations = allocation_count() - before;
  return {static_cast<double>(frames) / seconds,
          static_cast<double>(allocations) / static_cast<double>(frames) - 1.0, intact};
}

Figures link_round(velkaro::runtime::Runtime& rt, Pair& p, std::size_t frames,
                   std::size_t payload) {
  auto link = net::spawn_tls_link(p.server);
  const auto before = allocation_count();
  const auto start = Clock::now();
  auto read = asio::co_spawn(p.client->get_executor(), read_frames(*p.client, frames, payload),
                             asio::use_future);
  // The senders on a strand of their own, the kind a connection gets.
  auto queued = asio::co_spawn(net::new_connection_strand(rt.executor()),
                               queue_frames(link, frames, payload), asio::use_future);
  wait(queued);
  const bool intact = wait(read);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto allocations = allocation_count() - before;
  // Ends the writer, which lets go of the stream for the next round.
  net::link_set_close_reason(link, net::LinkEndReason::ServerEndedConnection);
  auto ended = asio::co_spawn(asio::make_strand(rt.executor()), net::wait_link_change(link),
                              asio::use_future);
  wait(ended);
  while (net::try_queue_frame(link, {})) std::this_thread::yield();
  return {static_cast<double>(frames) / seconds,
          static_cast<double>(allocations) / static_cast<double>(frames) - 1.0, intact};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t frames = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200'000;
  const std::size_t payload = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 24;
  const unsigned threads = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 4;
  velkaro::runtime::Runtime rt(threads);
  auto pair = tls_pair(rt);

  // Warm-up: TLS buffers, the threads' recycled blocks, the link's buffer.
  plain_round(rt, pair, frames / 10, payload);
  link_round(rt, pair, frames / 10, payload);

  constexpr int kRounds = 5;
  std::vector<double> plain_rate, link_rate, plain_allocs, link_allocs;
  bool intact = true;
  std::printf("%zu frames of %zu payload bytes per round, runtime of %u threads\n", frames, payload,
              threads);
  std::printf("%-6s %16s %16s %16s %16s\n", "round", "plain frames/s", "plain allocs/f",
              "link frames/s", "link allocs/f");
  for (int r = 0; r < kRounds; ++r) {
    const auto plain = plain_round(rt, pair, frames, payload);
    const auto link = link_round(rt, pair, frames, payload);
    intact = intact && plain.intact && link.intact;
    plain_rate.push_back(plain.frames_per_second);
    link_rate.push_back(link.frames_per_second);
    plain_allocs.push_back(plain.allocations_per_frame);
    link_allocs.push_back(link.allocations_per_frame);
    std::printf("%-6d %16.0f %16.4f %16.0f %16.4f\n", r + 1, plain.frames_per_second,
                plain.allocations_per_frame, link.frames_per_second, link.allocations_per_frame);
  }
  const double ratio = median(link_rate) / median(plain_rate);
  std::printf("median %16.0f %16.4f %16.0f %16.4f\n", median(plain_rate), median(plain_allocs),
              median(link_rate), median(link_allocs));
  std::printf("link / plain rate: %.3f\n", ratio);
  if (!intact) {
    std::printf("FRAMES ARRIVED DAMAGED\n");
    return 1;
  }
  return 0;
}
