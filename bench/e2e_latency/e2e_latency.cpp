// How long pointer input takes from the server's capture to the client's
// injection. Two processes, each with its own configuration folder, meet
// over loopback TLS: the server half runs the real listener and routing
// loop with a capture that this program feeds, the client half runs the
// real client session with an injector that notes when each move arrives.
// The pointer goes to the client, then Motion items (dx +1, -1, ...) are
// handed to the routing at 1 kHz and at 8 kHz for 5 s each, then at 8 kHz
// for 60 s; the n-th move
// injected answers the n-th one handed over. The floor is the loopback TCP
// round trip of 64 bytes between the same two processes, back to back;
// beside it the same round trip paced like the moves, where both
// processors rest between messages and each one has to wake them. The context
// switches of both daemons' threads (the halves' own threads that feed and
// record, left out: their main threads, and with --x11 the thread that
// watches the client's display) are counted over each rate and over a minute
// of rest with the peer connected afterwards.
//
// Prints
//   round trip: p50 {t} us p99 {t} us
//   round trip at {hz} Hz: p50 {t} us p99 {t} us
//   rate {hz} Hz for {s} s: sent {n} injected {n} lost {n} p50 {t} us p99 {t} us
//   rate {hz} Hz for {s} s: switches per motion {n}
//   server: idle switches per second {n}
//   client: idle switches per second {n}
// and ignores its other arguments (scripts/bench passes those of the Google
// benchmarks to every program). With --cpus A,B the server half runs on
// processor A and the client half on processor B only (with --x11 each with
// its display's Xvfb). With --threads each
// switches line is followed by the same figure per thread name and half
//   rate {hz} Hz for {s} s: server switches per motion by thread: {name} {n} ...
// and the idle lines by theirs.
//
// With --x11 the halves use the real X11 capture and injector on two Xvfb
// displays of their own: each move is an XTest motion on the server's
// display and counts as arrived when the client's display reports its XI2
// raw motion. It prints first, beside the round trip,
//   x11: p50 {t} us p99 {t} us
// the floor of one display (an XTest motion until its raw motion), and the
// target its p50 is held to. A half that stops answering ends the run
// with an error within a minute of its last step.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/platform/capture_queue.hpp"
#include "core/platform/captured_event.hpp"
#include "core/platform/platform.hpp"
#include "core/topology/topology.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/input/client_injector.hpp"
#include "daemon/security/identity.hpp"
#include "daemon/service/client_session.hpp"
#include "daemon/service/role_bodies.hpp"
#include "daemon/service/server_listener.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_set.hpp"
#include "runtime/watch.hpp"
// Xlib last: its macros (None, Bool, Status) clash with names above.
#include "x11_displays.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = velkaro::core;
namespace daemon = velkaro::daemon;
namespace runtime = velkaro::runtime;
namespace platform = velkaro::core::platform;
using namespace std::chrono_literals;

// Each rate and how long it runs, in order.
struct Run {
  int rate;
  int seconds;
};
constexpr std::array<Run, 3> kRuns = {Run{1000, 5}, Run{8000, 5}, Run{8000, 60}};
constexpr int kWarmRounds = 1000;
constexpr int kRounds = 10000;
// The round trip is also taken at the pace of each rate, this many times.
constexpr std::array<int, 2> kPacedRates = {1000, 8000};
constexpr int kPacedRounds = 2000;
constexpr std::size_t kMessage = 64;
constexpr int kIdleSeconds = 60;
// How long a step of the halves may take before the run is given up.
constexpr auto kStepLimit = std::chrono::seconds(60);
// Room for every move of the longest run, with some to spare.
constexpr std::size_t kMaxMoves = 8000 * 60 + 4096;

// Set when no network namespace of its own could be made: the server half's
// listener then binds loopback only, so that no other machine reaches it.
bool g_shared_network = false;

// --x11: the displays of the two halves, and the Xvfb processes to end.
bool g_x11 = false;
// --threads: the switches are also printed per thread name.
bool g_threads = false;
// The processors of the server and the client half, when they are pinned.
int g_server_cpu = -1;
int g_client_cpu = -1;
std::string g_display_a;
std::string g_display_b;
std::vector<pid_t> g_xvfb;
pid_t g_parent = 0;

// Only the parent ends them: a half that fails leaves them to it.
void end_xvfb() {
  if (::getpid() != g_parent) return;
  for (const pid_t pid : g_xvfb) ::kill(pid, SIGTERM);
}

std::uint64_t now_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(t.tv_nsec);
}

[[noreturn]] void die(const std::string& what) {
  end_xvfb();
  std::fprintf(stderr, "e2e_latency: %s\n", what.c_str());
  std::fflush(stderr);
  ::_exit(1);
}

// The voluntary and involuntary context switches of this process's threads
// but the main one, as far as they are alive.
// The thread that records the raw motions of the client's display.
constexpr const char* kRecorderName = "e2e-recorder";

// The same per thread name (threads of one name added up); a thread that
// ended since is no longer counted.
using SwitchesByName = std::map<std::string, std::uint64_t>;

SwitchesByName daemon_switches_by_name() {
  SwitchesByName out;
  const std::string main_tid = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    if (task.path().filename() == main_tid) continue;
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == kRecorderName) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    std::uint64_t n = 0;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        n += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    out[name] += n;
  }
  return out;
}

std::uint64_t total_of(const SwitchesByName& counts) {
  std::uint64_t total = 0;
  for (const auto& [name, n] : counts) total += n;
  return total;
}

// The switches between two counts, none when threads that ended took more
// away than the others made.
std::uint64_t switches_of(const SwitchesByName& before, const SwitchesByName& after) {
  const std::uint64_t a = total_of(after);
  const std::uint64_t b = total_of(before);
  return a > b ? a - b : 0;
}

// "name=n name=n": the switches of each thread name between two counts.
std::string switches_between(const SwitchesByName& before, const SwitchesByName& after) {
  std::string out;
  for (const auto& [name, n] : after) {
    const auto was = before.find(name);
    const std::uint64_t d = n - (was == before.end() ? 0 : std::min(was->second, n));
    if (d == 0) continue;
    std::string shown = name;
    std::replace(shown.begin(), shown.end(), ' ', '_');
    if (!out.empty()) out += ' ';
    out += shown + "=" + std::to_string(d);
  }
  return out;
}

// --- the line protocol between the parent and its two halves -------------

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe(fds) != 0) die("pipe failed");
  return {fds[0], fds[1]};
}

void write_line(int fd, const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) die("a half went away");
    done += static_cast<std::size_t>(n);
  }
}

std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (true) {
    const auto n = ::read(fd, &c, 1);
    if (n <= 0) die("a half ended early");
    if (c == '\n') return line;
    line += c;
  }
}

void write_stamps(const fs::path& file, const std::vector<std::uint64_t>& stamps) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) die("cannot write " + file.string());
  std::fwrite(stamps.data(), sizeof(std::uint64_t), stamps.size(), f);
  std::fclose(f);
}

std::vector<std::uint64_t> read_stamps(const fs::path& file) {
  std::vector<std::uint64_t> out(fs::file_size(file) / sizeof(std::uint64_t));
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) die("cannot read " + file.string());
  if (std::fread(out.data(), sizeof(std::uint64_t), out.size(), f) != out.size())
    die("short read of " + file.string());
  std::fclose(f);
  return out;
}

// --- plain TCP for the round trip ------------------------------------------

void no_delay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void send_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const auto sent = ::send(fd, data, n, 0);
    if (sent <= 0) die("round trip send failed");
    data += sent;
    n -= static_cast<std::size_t>(sent);
  }
}

// False when the other end closed the connection before the first byte.
bool receive_some(int fd, char* data, std::size_t n) {
  const auto got = ::recv(fd, data, n, MSG_WAITALL);
  if (got == 0) return false;
  if (got < 0 || static_cast<std::size_t>(got) != n) die("round trip receive failed");
  return true;
}

void receive_all(int fd, char* data, std::size_t n) {
  while (n > 0) {
    const auto got = ::recv(fd, data, n, 0);
    if (got <= 0) die("round trip receive failed");
    data += got;
    n -= static_cast<std::size_t>(got);
  }
}

// --- the daemon state of a half --------------------------------------------

daemon::SharedState half_state(const fs::path& folder, const std::string& name) {
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  auto made = daemon::new_daemon_state(name);
  if (!made) die("no daemon state: " + made.error().text());
  auto identity = daemon::security::load_or_create_identity_in(folder / "key", name);
  if (!identity) die("no identity: " + identity.error().text());
  made->identity = *identity;
  core::Monitor display;
  display.id = core::MonitorId{1};
  display.name = "screen";
  display.width = g_x11 ? 1280 : 1920;
  display.height = g_x11 ? 1024 : 1080;
  core::insert_monitor(made->topology, display);
  return daemon::share_state(std::move(*made));
}

template <typename F>
auto with_state(runtime::Runtime& rt, const daemon::SharedState& state, F f) {
  return rt.block_on([](daemon::SharedState s,
                        F f) -> asio::awaitable<decltype(f(std::declval<daemon::DaemonState&>()))> {
    auto guard = co_await s->write();
    co_return f(*guard);
  }(state, std::move(f)));
}

// Counts this half's switches between the parent's IDLE and IDLE-END.
void idle_half(int from_parent, int to_parent) {
  if (read_line(from_parent) != "IDLE") die("the parent lost its way");
  const SwitchesByName before = daemon_switches_by_name();
  if (read_line(from_parent) != "IDLE-END") die("the parent lost its way");
  const SwitchesByName after = daemon_switches_by_name();
  write_line(to_parent, "IDLED " + std::to_string(switches_of(before, after)));
  write_line(to_parent, "THREADS " + switches_between(before, after));
}

// --- the server half ---------------------------------------------------------

// The capture the routing loop gets: the program hands items to the sender
// that the capture bridge gave it.
struct FedCapture {
  std::mutex mu;
  std::optional<platform::CaptureSender> sender;

  bool feed(platform::CapturedEvent item) {
    std::lock_guard lock(mu);
    return sender && sender->send(std::move(item));
  }
};

class BenchCapture final : public platform::InputCapture {
 public:
  explicit BenchCapture(std::shared_ptr<FedCapture> fed) : fed_(std::move(fed)) {}
  velkaro::Result<void> start(platform::CaptureSender sender) override {
    std::lock_guard lock(fed_->mu);
    if (!fed_->sender) fed_->sender = std::move(sender);
    return {};
  }
  velkaro::Result<void> stop() override {
    std::lock_guard lock(fed_->mu);
    fed_->sender.reset();
    return {};
  }
  bool is_running() const override {
    std::lock_guard lock(fed_->mu);
    return fed_->sender.has_value();
  }
  void set_remote(bool) override {}
  bool positions_pointer() const override { return false; }
  velkaro::Result<void> warp_cursor(std::int32_t, std::int32_t) override { return {}; }
  void set_portal_segments(std::span<const core::PortalSegment>) override {}
  bool pointer_held() override { return false; }
  void set_relative(bool) override {}
  void set_hook_shortcut(std::optional<platform::HookShortcut>) override {}

 private:
  std::shared_ptr<FedCapture> fed_;
};

// Does nothing: the server half has no desktop of its own to place a cursor on.
class IdleInjector final : public platform::InputInjector {
 public:
  velkaro::Result<void> inject(const core::InputEvent&) override { return {}; }
  velkaro::Result<void> move_by(std::int32_t, std::int32_t) override { return {}; }
  velkaro::Result<void> set_cursor_position(std::int32_t, std::int32_t) override { return {}; }
  velkaro::Result<platform::Point> cursor_position() override { return platform::Point{}; }
  velkaro::Result<void> set_cursor_visible(bool) override { return {}; }
  bool pointer_held() override { return false; }
  velkaro::Result<void> move_relative(std::int32_t, std::int32_t) override { return {}; }
};

// Sleeps until `deadline`. The feeding thread stands for a device that is
// quiet between moves, so it never spins: on a half pinned to one
// processor a spinning feeder would take that processor from the daemon's
// own threads, and the figures would measure the feeder. Its timer slack is
// made as small as it goes (see precise_sleeps), so that 125 us periods
// are kept; a move's stamp is taken after the wake-up anyway.
void wait_until(std::uint64_t deadline) {
  while (now_ns() < deadline) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(deadline / 1'000'000'000u);
    t.tv_nsec = static_cast<long>(deadline % 1'000'000'000u);
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
  }
}

// The calling thread's sleeps end when asked, not up to 50 us later.
void precise_sleeps() { ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

// Links this machine's right edge to the left edge of the client's display,
// placed right of it; false while the client has not registered a display.
bool link_client(daemon::DaemonState& s) {
  core::Monitor* here = nullptr;
  core::Monitor* there = nullptr;
  for (auto& [id, m] : s.topology.monitors) {
    if (m.machine_id == core::kLocalMachine) {
      here = &m;
    } else {
      there = &m;
    }
  }
  if (here == nullptr || there == nullptr) return false;
  there->x = static_cast<std::int32_t>(here->width);
  there->y = 0;
  here->edges.right = core::Portal{there->id, core::EdgeSide::Left, 0.0, 1.0};
  return true;
}

// A move of `dx` from (x, y): an item handed to the fake capture, or with
// --x11 a relative XTest motion (after an absolute one to the right edge for
// a move from x >= 1279, which only the entry makes).
std::function<bool(std::int32_t, std::int32_t, std::int32_t)> make_feeder(
    std::shared_ptr<FedCapture> fed) {
  if (!g_x11) {
    return [fed](std::int32_t x, std::int32_t y, std::int32_t dx) {
      return fed->feed(platform::Motion{x, y, now_ns() / 1'000'000, dx, 0});
    };
  }
  Display* d = XOpenDisplay(g_display_a.c_str());
  if (d == nullptr) die("cannot open the server's display");
  return [d](std::int32_t x, std::int32_t y, std::int32_t dx) {
    if (x >= 1279) XTestFakeMotionEvent(d, -1, 1279, y, CurrentTime);
    XTestFakeRelativeMotionEvent(d, dx, 0, CurrentTime);
    XFlush(d);
    return true;
  };
}

void run_server(const fs::path& folder, int from_parent, int to_parent) {
  if (g_x11) ::setenv("DISPLAY", g_display_a.c_str(), 1);
  auto state = half_state(folder, "alpha");
  // As the daemon runs it, with the input path's thread: the server's input
  // routing runs there.
  runtime::Runtime rt{0, runtime::InputPath::kOwnProcessor};
  auto fed = std::make_shared<FedCapture>();
  auto role = runtime::broadcast_channel<core::protocol::Message>(64);
  auto events = runtime::broadcast_channel<velkaro::ipc::messages::IpcEvent>(4096);
  auto snapshot = std::make_shared<runtime::RwLock<velkaro::ipc::records::DaemonStatus>>();
  with_state(rt, state, [&](daemon::DaemonState& s) {
    s.auto_accept = true;
    s.role_sender = role;
    return 0;
  });
  runtime::WatchSender<bool> stop(false);
  daemon::service::ServerListenerStart start{daemon::service::RoleContext{state, events, snapshot},
                                             0, stop.subscribe(), role.subscribe()};
  start.loopback_only = g_shared_network;
  daemon::service::forward::InputFactories factories;
  factories.capture = [fed]() -> velkaro::Result<std::unique_ptr<platform::InputCapture>> {
    if (g_x11) return platform::platform_input_capture();
    return std::make_unique<BenchCapture>(fed);
  };
  factories.injector = []() -> velkaro::Result<std::unique_ptr<platform::InputInjector>> {
    if (g_x11) return platform::platform_input_injector();
    return std::make_unique<IdleInjector>();
  };
  factories.foreground_app = [] { return std::optional<platform::AppInfo>{}; };
  auto listener = runtime::spawn_task(
      rt.executor(),
      [](daemon::service::ServerListenerStart st,
         daemon::service::forward::InputFactories in) -> asio::awaitable<void> {
        auto r =
            co_await daemon::service::run_server_listener_with_input(std::move(st), std::move(in));
        if (!r) die("the listener failed: " + r.error().text());
      }(std::move(start), std::move(factories)),
      "listener");

  std::uint16_t port = 0;
  for (int i = 0; i < 500 && port == 0; ++i) {
    port =
        with_state(rt, state, [](daemon::DaemonState& s) { return s.listening_port.value_or(0); });
    if (port == 0) std::this_thread::sleep_for(10ms);
  }
  if (port == 0) die("the listener did not open its port");

  // The round trip's listener beside it.
  const int rt_listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(rt_listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(rt_listener, 1) != 0 ||
      ::getsockname(rt_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    die("no round-trip listener");
  write_line(to_parent,
             "PORT " + std::to_string(port) + " " + std::to_string(ntohs(addr.sin_port)));

  // The round trip, once the client half connects.
  const int peer = ::accept(rt_listener, nullptr, nullptr);
  if (peer < 0) die("round trip accept failed");
  no_delay(peer);
  std::vector<std::uint64_t> trips;
  trips.reserve(kRounds);
  std::array<char, kMessage> message{};
  for (int i = 0; i < kWarmRounds + kRounds; ++i) {
    const std::uint64_t t0 = now_ns();
    send_all(peer, message.data(), message.size());
    receive_all(peer, message.data(), message.size());
    if (i >= kWarmRounds) trips.push_back(now_ns() - t0);
  }
  write_stamps(folder / "trips", trips);
  // The same at each rate's pace: between two messages both processors
  // rest as long as between two moves.
  precise_sleeps();
  for (const int rate : kPacedRates) {
    trips.clear();
    const std::uint64_t period = 1'000'000'000u / static_cast<std::uint64_t>(rate);
    const std::uint64_t begin = now_ns() + period;
    for (int i = 0; i < kPacedRounds; ++i) {
      wait_until(begin + static_cast<std::uint64_t>(i) * period);
      const std::uint64_t t0 = now_ns();
      send_all(peer, message.data(), message.size());
      receive_all(peer, message.data(), message.size());
      trips.push_back(now_ns() - t0);
    }
    write_stamps(folder / ("trips-" + std::to_string(rate)), trips);
  }
  ::close(peer);
  ::close(rt_listener);

  // The pointer goes over the edge once the client is registered; entering
  // fails (and input stays here) until its link is in the routing's table.
  const auto linked_by = std::chrono::steady_clock::now() + 10s;
  while (!with_state(rt, state, link_client)) {
    if (std::chrono::steady_clock::now() > linked_by) die("the client did not register");
    std::this_thread::sleep_for(10ms);
  }
  // The moves: items for the routing, or XTest motions on this half's display.
  const auto feed_move = make_feeder(fed);
  const auto entered_by = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    feed_move(1919, 500, 1);
    std::this_thread::sleep_for(100ms);
    const bool there = with_state(
        rt, state, [](daemon::DaemonState& s) { return s.topology.active_machine != 0; });
    if (there) break;
    if (std::chrono::steady_clock::now() > entered_by) die("the pointer did not reach the client");
  }
  // Away from the client's edges, where a move of one could leave it.
  feed_move(0, 0, 500);
  std::this_thread::sleep_for(200ms);
  write_line(to_parent, "ENTERED");

  std::vector<std::uint64_t> sent;
  sent.reserve(kMaxMoves);
  precise_sleeps();
  for (std::size_t run = 0; run < kRuns.size(); ++run) {
    const int rate = kRuns[run].rate;
    if (read_line(from_parent) != "RUN") die("the parent lost its way");
    sent.clear();
    const std::uint64_t period = 1'000'000'000u / static_cast<std::uint64_t>(rate);
    const std::uint64_t count =
        static_cast<std::uint64_t>(rate) * static_cast<std::uint64_t>(kRuns[run].seconds);
    const std::uint64_t begin = now_ns() + 1'000'000;
    const SwitchesByName switches_before = daemon_switches_by_name();
    for (std::uint64_t i = 0; i < count; ++i) {
      wait_until(begin + i * period);
      const std::uint64_t stamp = now_ns();
      const std::int32_t dx = (i % 2 == 0) ? 1 : -1;
      if (feed_move(0, 0, dx)) sent.push_back(stamp);
    }
    // What is still on its way is counted as well.
    std::this_thread::sleep_for(200ms);
    const SwitchesByName switches_after = daemon_switches_by_name();
    const std::uint64_t switches = switches_of(switches_before, switches_after);
    write_stamps(folder / ("sent-" + std::to_string(run)), sent);
    write_line(to_parent, "SENT " + std::to_string(sent.size()) + " " + std::to_string(switches));
    write_line(to_parent, "THREADS " + switches_between(switches_before, switches_after));
  }
  idle_half(from_parent, to_parent);
  read_line(from_parent);  // the end
  stop.send(true);
  ::_exit(0);
}

// --- the client half ----------------------------------------------------------

struct Moves {
  std::unique_ptr<std::atomic<std::uint64_t>[]> stamps =
      std::make_unique<std::atomic<std::uint64_t>[]>(kMaxMoves);
  std::atomic<std::size_t> count{0};
  std::atomic<bool> placed{false};
  std::atomic<bool> recording{false};

  void note(std::uint64_t stamp) {
    if (!recording.load(std::memory_order_acquire)) return;
    const std::size_t at = count.fetch_add(1, std::memory_order_relaxed);
    if (at < kMaxMoves) stamps[at].store(stamp, std::memory_order_relaxed);
  }
};

class RecordingInjector final : public platform::InputInjector {
 public:
  explicit RecordingInjector(std::shared_ptr<Moves> moves) : moves_(std::move(moves)) {}
  velkaro::Result<void> inject(const core::InputEvent&) override { return {}; }
  velkaro::Result<void> move_by(std::int32_t, std::int32_t) override { return note(); }
  velkaro::Result<void> move_relative(std::int32_t, std::int32_t) override { return note(); }
  velkaro::Result<void> set_cursor_position(std::int32_t, std::int32_t) override {
    moves_->placed = true;
    return {};
  }
  velkaro::Result<platform::Point> cursor_position() override { return platform::Point{}; }
  velkaro::Result<void> set_cursor_visible(bool) override { return {}; }
  bool pointer_held() override { return false; }

 private:
  velkaro::Result<void> note() {
    moves_->note(now_ns());
    return {};
  }
  std::shared_ptr<Moves> moves_;
};

// The real injector, noting only that the pointer was placed: with --x11 the
// display itself tells when a move arrived.
class PlacingInjector final : public platform::InputInjector {
 public:
  PlacingInjector(std::unique_ptr<platform::InputInjector> real, std::shared_ptr<Moves> moves)
      : real_(std::move(real)), moves_(std::move(moves)) {}
  velkaro::Result<void> inject(const core::InputEvent& e) override { return real_->inject(e); }
  velkaro::Result<void> move_by(std::int32_t dx, std::int32_t dy) override {
    return real_->move_by(dx, dy);
  }
  velkaro::Result<void> move_relative(std::int32_t dx, std::int32_t dy) override {
    return real_->move_relative(dx, dy);
  }
  velkaro::Result<void> set_cursor_position(std::int32_t x, std::int32_t y) override {
    moves_->placed = true;
    return real_->set_cursor_position(x, y);
  }
  velkaro::Result<platform::Point> cursor_position() override { return real_->cursor_position(); }
  velkaro::Result<void> set_cursor_visible(bool v) override { return real_->set_cursor_visible(v); }
  bool pointer_held() override { return real_->pointer_held(); }

 private:
  std::unique_ptr<platform::InputInjector> real_;
  std::shared_ptr<Moves> moves_;
};

void run_client(const fs::path& folder, std::uint16_t port, std::uint16_t trip_port,
                int from_parent, int to_parent) {
  // The round trip first: this half answers what the server half sends.
  {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(trip_port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      die("round trip connect failed");
    no_delay(fd);
    // Until the server half closes its end.
    std::array<char, kMessage> message{};
    while (receive_some(fd, message.data(), message.size()))
      send_all(fd, message.data(), message.size());
    ::close(fd);
  }

  if (g_x11) ::setenv("DISPLAY", g_display_b.c_str(), 1);
  auto state = half_state(folder, "bravo");
  // As the daemon runs it: the link to the server on a thread of its own.
  runtime::Runtime rt{0, runtime::InputPath::kOwnProcessor};
  auto moves = std::make_shared<Moves>();
  auto role = runtime::broadcast_channel<core::protocol::Message>(64);
  auto events = runtime::broadcast_channel<velkaro::ipc::messages::IpcEvent>(4096);
  auto snapshot = std::make_shared<runtime::RwLock<velkaro::ipc::records::DaemonStatus>>();
  daemon::service::ClientSessionStart start{"127.0.0.1", port,     state,
                                            events,      snapshot, role.subscribe()};
  start.make_injector = [moves]() -> velkaro::Result<daemon::input::ClientInjector> {
    if (g_x11) {
      auto real = platform::platform_input_injector();
      if (!real) return velkaro::fail(std::move(real).error());
      return daemon::input::ClientInjector(
          std::make_unique<PlacingInjector>(std::move(*real), moves));
    }
    return daemon::input::ClientInjector(std::make_unique<RecordingInjector>(moves));
  };
  // With --x11 a move has arrived when the display reports its raw motion.
  std::atomic<bool> watching_ends{false};
  std::thread watcher;
  if (g_x11) {
    watcher = std::thread([&watching_ends, moves] {
      // It records, as the main thread does without --x11: not the daemon's.
      ::pthread_setname_np(::pthread_self(), kRecorderName);
      e2e_x11::watch_raw_motion(g_display_b, watching_ends, now_ns,
                                [&moves](std::uint64_t at) { moves->note(at); });
    });
  }
  // Set once the parent has said the run is over: the server half then
  // stops, and the session's end that follows is no fault.
  static std::atomic<bool> ending{false};
  auto session = runtime::spawn_task(
      rt.executor(),
      [](daemon::service::ClientSessionStart st) -> asio::awaitable<void> {
        auto r = co_await daemon::service::client_session(std::move(st));
        if (ending.load()) co_return;
        if (!r) die("the client session failed: " + r.error().error.text());
        die("the client session ended");
      }(std::move(start)),
      "client session");

  if (read_line(from_parent) != "ENTERED") die("the parent lost its way");
  if (!moves->placed) die("the client never got the pointer");
  for (std::size_t run = 0; run < kRuns.size(); ++run) {
    moves->count = 0;
    moves->recording.store(true, std::memory_order_release);
    const SwitchesByName switches_before = daemon_switches_by_name();
    write_line(to_parent, "READY");
    if (read_line(from_parent) != "DUMP") die("the parent lost its way");
    const SwitchesByName switches_after = daemon_switches_by_name();
    const std::uint64_t switches = switches_of(switches_before, switches_after);
    moves->recording.store(false, std::memory_order_release);
    std::vector<std::uint64_t> stamps(std::min(moves->count.load(), kMaxMoves));
    for (std::size_t i = 0; i < stamps.size(); ++i) stamps[i] = moves->stamps[i].load();
    write_stamps(folder / ("injected-" + std::to_string(run)), stamps);
    write_line(to_parent, "DUMPED " + std::to_string(switches));
    write_line(to_parent, "THREADS " + switches_between(switches_before, switches_after));
  }
  idle_half(from_parent, to_parent);
  if (read_line(from_parent) != "END") die("the parent lost its way");
  ending.store(true);
  // The server half stops without closing its side of the TLS stream, so
  // the session's end logs a lost connection: no news once the run is over.
  if (const auto quiet = runtime::LogFilter::parse("off")) runtime::set_log_filter(*quiet);
  write_line(to_parent, "ENDING");
  read_line(from_parent);  // the server half has stopped
  watching_ends = true;
  if (watcher.joinable()) watcher.join();
  ::_exit(0);
}

// --- the parent ---------------------------------------------------------------

double percentile_us(std::vector<std::uint64_t> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return static_cast<double>(v[std::min(at, v.size() - 1)]) / 1000.0;
}

// Ends the run when a step of the halves takes longer than kStepLimit: a
// half whose session ended may wait for ever for moves that never come.
class Watchdog {
 public:
  Watchdog(pid_t server, pid_t client)
      : thread_([this, server, client] {
          std::unique_lock lock(mu_);
          while (!done_) {
            if (std::chrono::steady_clock::now() > deadline_) {
              ::kill(server, SIGKILL);
              ::kill(client, SIGKILL);
              std::fprintf(stderr, "e2e_latency: a half stopped answering; the run ends\n");
              std::fflush(stderr);
              ::_exit(1);
            }
            changed_.wait_until(lock, deadline_);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // The next step begins; it may take `extra` more than the limit.
  void step(std::chrono::seconds extra = std::chrono::seconds(0)) {
    std::lock_guard lock(mu_);
    deadline_ = std::chrono::steady_clock::now() + kStepLimit + extra;
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool done_ = false;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + kStepLimit;
  std::thread thread_;
};

std::uint64_t last_number(const std::string& line) {
  const auto at = line.rfind(' ');
  return at == std::string::npos ? 0 : std::strtoull(line.c_str() + at + 1, nullptr, 10);
}

// " name n.nn ...": a half's "THREADS name=n ..." line, each count divided by
// `per`.
std::string per_thread(const std::string& line, double per) {
  std::string out;
  std::size_t at = line.find(' ');
  while (at != std::string::npos && at + 1 < line.size()) {
    const std::size_t end = line.find(' ', at + 1);
    const std::string item = line.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    const std::size_t eq = item.rfind('=');
    if (eq != std::string::npos) {
      char figure[32];
      std::snprintf(figure, sizeof figure, "%.2f",
                    static_cast<double>(std::strtoull(item.c_str() + eq + 1, nullptr, 10)) / per);
      out += " " + item.substr(0, eq) + " " + figure;
    }
    at = end;
  }
  return out;
}

pid_t fork_half(int cpu, const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    if (cpu >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu, &set);
      if (::sched_setaffinity(0, sizeof set, &set) != 0) die("cannot pin a half to its processor");
    }
    // Only the parent's lines go to standard output; the halves' log lines,
    // warnings and errors only, go to standard error.
    ::dup2(2, 1);
    (void)velkaro::runtime::init_logging("warn");
    body();
    ::_exit(0);
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    g_x11 = g_x11 || arg == "--x11";
    g_threads = g_threads || arg == "--threads";
    if (arg == "--cpus" && i + 1 < argc &&
        std::sscanf(argv[i + 1], "%d,%d", &g_server_cpu, &g_client_cpu) != 2) {
      die("--cpus wants two processors, as in --cpus 4,5");
    }
  }
  g_parent = ::getpid();
  // Both halves share a network namespace of their own where one can be
  // made, so that the listener's port is reachable from nowhere else.
  if (::unshare(CLONE_NEWNET) == 0) {
    if (std::system("ip link set lo up") != 0) die("cannot bring up loopback");
  } else {
    g_shared_network = true;
  }
  ::setenv("VELKARO_LOG", "warn", 1);
  char pattern[] = "/tmp/velkaro-e2e-latency.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) die("no temporary folder");
  const fs::path folder = pattern;
  fs::create_directories(folder / "server");
  fs::create_directories(folder / "client");

  std::optional<double> x11_p50;
  if (g_x11) {
    // Each display is on its half's processor, as each machine has its own
    // X server beside its daemon.
    const auto a = e2e_x11::start_xvfb(g_server_cpu);
    if (a.pid > 0) g_xvfb.push_back(a.pid);
    const auto b = e2e_x11::start_xvfb(g_client_cpu);
    if (b.pid > 0) g_xvfb.push_back(b.pid);
    if (a.pid < 0 || b.pid < 0) die("Xvfb did not start");
    g_display_a = a.name();
    g_display_b = b.name();
    for (const auto& name : {g_display_a, g_display_b}) {
      Display* d = XOpenDisplay(name.c_str());
      if (d == nullptr) die("cannot open the display " + name);
      XCloseDisplay(d);
    }
    // The floor is taken where the client half's injector and recorder run,
    // beside the client's display.
    cpu_set_t all;
    CPU_ZERO(&all);
    if (::sched_getaffinity(0, sizeof all, &all) != 0) die("cannot read this process's processors");
    if (g_client_cpu >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(g_client_cpu, &one);
      if (::sched_setaffinity(0, sizeof one, &one) != 0) die("cannot pin the floor's measurement");
    }
    const auto floor = e2e_x11::xtest_to_raw_motion(g_display_b, 200, 2000, now_ns);
    if (::sched_setaffinity(0, sizeof all, &all) != 0) die("cannot unpin the floor's measurement");
    if (floor.empty()) die("no raw motion on " + g_display_b);
    x11_p50 = percentile_us(floor, 0.50);
    std::printf("x11: p50 %.1f us p99 %.1f us\n", *x11_p50, percentile_us(floor, 0.99));
    std::fflush(stdout);
  }

  Pipe to_server = make_pipe();
  Pipe from_server = make_pipe();
  const pid_t server = fork_half(g_server_cpu, [&] {
    run_server(folder / "server", to_server.read_end, from_server.write_end);
  });
  const std::string ports = read_line(from_server.read_end);
  unsigned peer_port = 0;
  unsigned trip_port = 0;
  if (std::sscanf(ports.c_str(), "PORT %u %u", &peer_port, &trip_port) != 2)
    die("the server half said " + ports);

  Pipe to_client = make_pipe();
  Pipe from_client = make_pipe();
  const pid_t client = fork_half(g_client_cpu, [&] {
    run_client(folder / "client", static_cast<std::uint16_t>(peer_port),
               static_cast<std::uint16_t>(trip_port), to_client.read_end, from_client.write_end);
  });

  Watchdog watchdog(server, client);
  if (read_line(from_server.read_end) != "ENTERED") die("the server half lost its way");
  write_line(to_client.write_end, "ENTERED");
  const auto trips = read_stamps(folder / "server" / "trips");
  std::printf("round trip: p50 %.1f us p99 %.1f us\n", percentile_us(trips, 0.50),
              percentile_us(trips, 0.99));
  for (const int rate : kPacedRates) {
    const auto paced = read_stamps(folder / "server" / ("trips-" + std::to_string(rate)));
    std::printf("round trip at %d Hz: p50 %.1f us p99 %.1f us\n", rate, percentile_us(paced, 0.50),
                percentile_us(paced, 0.99));
  }
  if (x11_p50) {
    std::printf("target: p50 at most %.1f us\n",
                2.5 * (2 * *x11_p50 + percentile_us(trips, 0.50) / 2));
  }
  std::fflush(stdout);

  for (std::size_t run = 0; run < kRuns.size(); ++run) {
    const int rate = kRuns[run].rate;
    watchdog.step(std::chrono::seconds(kRuns[run].seconds));
    if (read_line(from_client.read_end) != "READY") die("the client half lost its way");
    write_line(to_server.write_end, "RUN");
    const std::uint64_t server_switches = last_number(read_line(from_server.read_end));
    const std::string server_threads = read_line(from_server.read_end);
    std::this_thread::sleep_for(500ms);  // what is on its way arrives
    write_line(to_client.write_end, "DUMP");
    const std::uint64_t client_switches = last_number(read_line(from_client.read_end));
    const std::string client_threads = read_line(from_client.read_end);
    const auto sent = read_stamps(folder / "server" / ("sent-" + std::to_string(run)));
    const auto injected = read_stamps(folder / "client" / ("injected-" + std::to_string(run)));
    std::vector<std::uint64_t> latency;
    const std::size_t matched = std::min(sent.size(), injected.size());
    latency.reserve(matched);
    for (std::size_t i = 0; i < matched; ++i) {
      latency.push_back(injected[i] > sent[i] ? injected[i] - sent[i] : 0);
    }
    const std::size_t lost = sent.size() > injected.size() ? sent.size() - injected.size() : 0;
    std::printf("rate %d Hz for %d s: sent %zu injected %zu lost %zu p50 %.1f us p99 %.1f us\n",
                rate, kRuns[run].seconds, sent.size(), injected.size(), lost,
                percentile_us(latency, 0.50), percentile_us(latency, 0.99));
    std::printf("rate %d Hz for %d s: switches per motion %.2f\n", rate, kRuns[run].seconds,
                sent.empty() ? 0.0
                             : static_cast<double>(server_switches + client_switches) /
                                   static_cast<double>(sent.size()));
    if (g_threads) {
      for (const auto& [half, line] :
           {std::pair{"server", &server_threads}, std::pair{"client", &client_threads}}) {
        std::printf(
            "rate %d Hz for %d s: %s switches per motion by thread:%s\n", rate, kRuns[run].seconds,
            half,
            per_thread(*line, static_cast<double>(std::max<std::size_t>(sent.size(), 1))).c_str());
      }
    }
    std::fflush(stdout);
  }
  // A minute of rest with the peer connected and the input on the client.
  watchdog.step(std::chrono::seconds(kIdleSeconds));
  write_line(to_server.write_end, "IDLE");
  write_line(to_client.write_end, "IDLE");
  std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
  write_line(to_server.write_end, "IDLE-END");
  write_line(to_client.write_end, "IDLE-END");
  const double idle_server =
      static_cast<double>(last_number(read_line(from_server.read_end))) / kIdleSeconds;
  const std::string idle_server_threads = read_line(from_server.read_end);
  const double idle_client =
      static_cast<double>(last_number(read_line(from_client.read_end))) / kIdleSeconds;
  const std::string idle_client_threads = read_line(from_client.read_end);
  std::printf("server: idle switches per second %.1f\n", idle_server);
  std::printf("client: idle switches per second %.1f\n", idle_client);
  if (g_threads) {
    std::printf("server: idle switches per second by thread:%s\n",
                per_thread(idle_server_threads, kIdleSeconds).c_str());
    std::printf("client: idle switches per second by thread:%s\n",
                per_thread(idle_client_threads, kIdleSeconds).c_str());
  }
  std::fflush(stdout);
  // The client half first learns that the session will end, then the
  // server half stops, then the client half goes.
  watchdog.step();
  write_line(to_client.write_end, "END");
  if (read_line(from_client.read_end) != "ENDING") die("the client half lost its way");
  write_line(to_server.write_end, "END");
  int status = 0;
  ::waitpid(server, &status, 0);
  write_line(to_client.write_end, "GO");
  ::waitpid(client, &status, 0);
  end_xvfb();
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
