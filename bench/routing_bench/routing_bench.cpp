// One pointer move routed while a client has the input, on a 16-display
// layout, against the part of it that cannot be avoided: encoding the
// MouseMove and offering it to the client's link. Both run on a
// single-threaded io_context, which the link's writer shares: every 256
// moves the timing pauses while the writer empties the queue into a stream
// that keeps nothing. The routing step, as the routing loop takes it (one
// clock read, then the move at once), should stay within three times the
// baseline and allocate only the frame; the full step, which every other
// item takes, is measured beside it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "allocation_counter.hpp"
#include "core/protocol/message.hpp"
#include "daemon/service/forward/forward.hpp"
#include "daemon/service/server_session.hpp"

namespace {

using namespace velkaro;
using namespace velkaro::daemon;
using namespace velkaro::daemon::service::forward;

constexpr int kColumns = 4;
constexpr int kRows = 4;
constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr core::MachineId kClient = 5;

class DiscardingStream final : public network::LinkStream {
 public:
  asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t>) override {
    co_return Result<void>{};
  }
  void cancel() override {}
};

std::uint64_t grid_id(int column, int row) {
  return static_cast<std::uint64_t>(row * kColumns + column + 1);
}

// A 4 x 4 grid, every shared edge linked both ways; the first display is
// this machine's, the others are the client's.
core::Topology grid_layout() {
  core::Topology t;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      core::Monitor m;
      m.id = core::MonitorId{grid_id(column, row)};
      m.machine_id = grid_id(column, row) == 1 ? core::kLocalMachine : kClient;
      m.name = "grid";
      m.x = column * kWidth;
      m.y = row * kHeight;
      m.width = kWidth;
      m.height = kHeight;
      using core::EdgeSide;
      using core::MonitorId;
      using core::Portal;
      if (column > 0) m.edges.left = Portal{MonitorId{grid_id(column - 1, row)}, EdgeSide::Right};
      if (column + 1 < kColumns)
        m.edges.right = Portal{MonitorId{grid_id(column + 1, row)}, EdgeSide::Left};
      if (row > 0) m.edges.top = Portal{MonitorId{grid_id(column, row - 1)}, EdgeSide::Bottom};
      if (row + 1 < kRows)
        m.edges.bottom = Portal{MonitorId{grid_id(column, row + 1)}, EdgeSide::Top};
      core::insert_monitor(t, m);
    }
  }
  return t;
}

// The server side: state, a client with its link, and the routing state
// with the input already on that client.
struct Server {
  asio::io_context io;
  std::optional<network::PeerLink> link;
  std::optional<ForwardState> fs;

  Server() {
    auto made = new_daemon_state("bench");
    if (!made) throw std::runtime_error(made.error().text());
    static_cast<core::Topology&>(made->topology) = grid_layout();
    made->reference_point = ReferencePoint{0, 0, 960, 540};
    // The client's peer id as its session names it: longer than a short
    // string, so a copy of it per move would allocate.
    made->machine_names[service::client_peer_id(kClient)] = kClient;
    link.emplace(network::spawn_link(io.get_executor(), std::make_unique<DiscardingStream>()));
    network::ClientTable clients = network::new_client_table();
    (*clients->try_lock())
        ->insert_or_assign(
            kClient, network::ClientEntry{service::client_peer_id(kClient), "client", "", *link});
    ForwardHandles h;
    h.state = share_state(std::move(*made));
    h.clients = clients;
    h.capture =
        std::make_shared<runtime::AsyncMutex<input::CaptureBridge>>(input::CaptureBridge(nullptr));
    h.events = runtime::broadcast_channel<ipc::messages::IpcEvent>(16);
    fs.emplace(init_forward_state(std::move(h), runtime::system_clock().now(),
                                  settings::kDefaultShortcuts));
    run([this]() -> asio::awaitable<void> {
      co_await handle_captured_item(*fs, core::platform::Motion{1915, 500, 0, 10, 0});
      // Into the middle of the client's display, away from its links.
      co_await handle_captured_item(*fs, core::platform::Motion{960, 540, 0, 900, 0});
    });
    if (!fs->active) throw std::runtime_error("the input did not reach the client");
  }
  ~Server() {
    fs.reset();
    network::link_set_close_reason(*link, network::LinkEndReason::ServerEndedConnection);
    link.reset();
    io.restart();
    io.poll();
  }

  // Lets the writer take what is queued, outside the timing.
  asio::awaitable<void> drain_link(benchmark::State& state) {
    state.PauseTiming();
    for (int i = 0; i < 100 && link->shared().queues->input_size() > 0; ++i)
      co_await asio::post(io, asio::use_awaitable);
    state.ResumeTiming();
  }

  // Runs the coroutine `f` makes to its end; the link's writer stays parked
  // on the io_context meanwhile, so run() alone would never return.
  template <typename F>
  void run(F f) {
    bool done = false;
    asio::co_spawn(io, f(), [&done](std::exception_ptr) { done = true; });
    io.restart();
    while (!done) io.run_one();
  }
};

void report(benchmark::State& state, std::uint64_t allocations_before) {
  state.counters["allocs_per_move"] =
      benchmark::Counter(static_cast<double>(bench::allocation_count() - allocations_before),
                         benchmark::Counter::kAvgIterations);
}

// The routing step from the captured item to the frame on the link, as the
// routing loop takes a move: it reads the clock, then routes the move at once.
void BM_RouteAMoveToTheClient(benchmark::State& state) {
  Server s;
  std::uint64_t before = 0;
  s.run([&]() -> asio::awaitable<void> {
    std::int32_t dx = 1;
    before = bench::allocation_count();
    std::uint32_t n = 0;
    for (auto _ : state) {
      const core::platform::Motion move{960, 540, 0, dx, 0};
      if (!route_move_at_once(*s.fs, move, runtime::system_clock().now()).routed)
        state.SkipWithError("the move took the full step");
      dx = -dx;
      if (++n % 256 == 0) co_await s.drain_link(state);
    }
  });
  report(state, before);
  if (!s.fs->active) state.SkipWithError("the client lost the input");
}
BENCHMARK(BM_RouteAMoveToTheClient);

// The same move through the full step, which waits where it must.
void BM_RouteAMoveThroughTheFullStep(benchmark::State& state) {
  Server s;
  std::uint64_t before = 0;
  s.run([&]() -> asio::awaitable<void> {
    std::int32_t dx = 1;
    before = bench::allocation_count();
    std::uint32_t n = 0;
    for (auto _ : state) {
      co_await handle_captured_item(*s.fs, core::platform::Motion{960, 540, 0, dx, 0});
      dx = -dx;
      if (++n % 256 == 0) co_await s.drain_link(state);
    }
  });
  report(state, before);
  if (!s.fs->active) state.SkipWithError("the client lost the input");
}
BENCHMARK(BM_RouteAMoveThroughTheFullStep);

// The baseline: encoding the MouseMove and offering it to the link.
void BM_EncodeAndOfferTheMove(benchmark::State& state) {
  Server s;
  std::uint64_t before = 0;
  s.run([&]() -> asio::awaitable<void> {
    std::int32_t dx = 1;
    before = bench::allocation_count();
    std::uint32_t n = 0;
    for (auto _ : state) {
      if (!network::try_queue_frame(*s.link,
                                    core::protocol::encode_message(core::MouseMoveEvent{dx, 0, 0})))
        state.SkipWithError("the link refused the move");
      dx = -dx;
      if (++n % 256 == 0) co_await s.drain_link(state);
    }
  });
  report(state, before);
}
BENCHMARK(BM_EncodeAndOfferTheMove);

}  // namespace
