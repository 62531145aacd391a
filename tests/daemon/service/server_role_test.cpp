// The server role end to end: the listener on a loopback port, real TLS
// clients, the shared state and the control events they change.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include "../network/tls_pair.hpp"
#include "core/topology/topology.hpp"
#include "daemon/control/request_handler.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/network/frame_io.hpp"
#include "daemon/network/handshake.hpp"
#include "daemon/network/hello_exchange.hpp"
#include "daemon/network/message_io.hpp"
#include "daemon/network/version_exchange.hpp"
#include "daemon/security/pairing_code.hpp"
#include "daemon/service/roles.hpp"
#include "daemon/service/server_listener.hpp"
#include "daemon/service/server_session.hpp"
#include "daemon/settings/settings_saver.hpp"
#include "daemon/topology/layout_state.hpp"
#include "fake_platform.hpp"
#include "log_lines.hpp"
#include "runtime/clock.hpp"
#include "runtime/fnv1a.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::service {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
namespace proto = core::protocol;
namespace net = network;
namespace rec = ipc::records;
namespace ev = ipc::messages::event;
using Bytes = std::vector<std::uint8_t>;

Bytes range_record(std::uint32_t oldest, std::uint32_t newest) {
  Bytes out;
  auto word = [&](std::uint32_t w) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  };
  word(0);
  word(newest);
  out.insert(out.end(), {'V', 'L', 'K', 'R'});
  word(oldest);
  return out;
}

Bytes length_prefix(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

// A plain TCP peer driven with blocking calls from the test's thread.
class RawPeer {
 public:
  explicit RawPeer(std::uint16_t port, std::chrono::milliseconds patience = 5s)
      : socket_(io_), patience_(patience) {
    socket_.connect({asio::ip::address_v4::loopback(), port});
  }
  std::string address() const { return net::socket_address_text(socket_.local_endpoint()); }
  void send(const Bytes& bytes) { asio::write(socket_, asio::buffer(bytes)); }
  void send_frame(const Bytes& payload) { send(net::frame_bytes(payload)); }
  // One frame of the server's, or nothing when it closed first.
  std::optional<Bytes> read_frame() {
    std::array<std::uint8_t, 4> prefix{};
    std::error_code ec;
    asio::read(socket_, asio::buffer(prefix), ec);
    if (ec) return std::nullopt;
    Bytes payload(net::frame_length_of(prefix));
    asio::read(socket_, asio::buffer(payload), ec);
    if (ec) return std::nullopt;
    return payload;
  }
  // True when the server closed without sending anything more; false when
  // bytes came or the patience ran out first.
  bool closed_without_more() {
    // Asio's blocking reads wait for ever; the patience is a poll's.
    pollfd p{socket_.native_handle(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(patience_.count())) <= 0) return false;
    std::array<std::uint8_t, 64> buf{};
    std::error_code ec;
    const auto got = socket_.read_some(asio::buffer(buf), ec);
    return got == 0 && (ec == asio::error::eof || ec == asio::error::connection_reset);
  }
  tcp::socket& socket() { return socket_; }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  std::chrono::milliseconds patience_;
};

struct Codes {
  std::mutex mu;
  std::vector<std::string> shown;
  std::vector<std::string> all() {
    std::lock_guard lock(mu);
    return shown;
  }
  // Waits until the client has shown a code.
  std::vector<std::string> shown_soon() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (all().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    return all();
  }
};

struct TlsClient {
  std::shared_ptr<const security::LocalIdentity> identity;
  net::ServerConnection conn;
  std::string address() const {
    return net::socket_address_text(conn.stream->lowest_layer().local_endpoint());
  }
};

proto::HelloMessage hello_of(const std::string& name, std::size_t displays = 1) {
  std::vector<proto::MonitorInfo> monitors;
  for (std::size_t i = 1; i <= displays; ++i) {
    monitors.push_back(proto::MonitorInfo{core::MonitorId{i}, "Display " + std::to_string(i), 0, 0,
                                          1920, 1080, 1.0});
  }
  return net::make_client_hello(runtime::nonzero_fnv1a_64(name), name, std::move(monitors));
}

// A daemon state with this machine's key and one local display, and the
// server role's listener on a free loopback port, on a runtime of four
// threads as the daemon runs it.
class ServerRoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    auto made = new_daemon_state("alpha");
    ASSERT_TRUE(made);
    made->identity = server_identity_;
    core::Monitor local;
    local.id = core::MonitorId{7};
    local.name = "Built-in";
    local.width = 2560;
    local.height = 1440;
    core::insert_monitor(made->topology, local);
    made->role_sender = role_;
    state_ = share_state(std::move(*made));
  }
  void TearDown() override {
    stop_listener();
    // Saves of the settings run on the blocking pool; none may outlive the
    // test's configuration folder.
    settings::flush_settings_saves();
  }

  template <typename F>
  auto with_state(F f) {
    return rt_.block_on(
        [](SharedState s, F f) -> asio::awaitable<decltype(f(std::declval<DaemonState&>()))> {
          auto guard = co_await s->write();
          co_return f(*guard);
        }(state_, std::move(f)));
  }

  void start_listener(std::uint16_t port = 0) {
    stop_ = runtime::WatchSender<bool>(false);
    with_state([](DaemonState& s) {
      s.listening_port.reset();
      return 0;
    });
    ServerListenerStart start{RoleContext{state_, events_, snapshot_}, port, stop_.subscribe(),
                              role_.subscribe()};
    result_ = std::make_shared<std::optional<Result<void>>>();
    listener_ = runtime::spawn_task(
        rt_.executor(),
        [](ServerListenerStart st, forward::InputFactories in,
           std::shared_ptr<std::optional<Result<void>>> out) -> asio::awaitable<void> {
          *out = co_await run_server_listener_with_input(std::move(st), std::move(in));
        }(std::move(start), input_factories(), result_),
        "listener");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline && !listener_.is_finished()) {
      port_ = with_state([](DaemonState& s) { return s.listening_port.value_or(0); });
      if (port_ != 0) return;
      std::this_thread::sleep_for(5ms);
    }
    FAIL() << "the listener did not open its port";
  }
  void stop_listener() {
    if (!listener_) return;
    stop_.send(true);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!listener_.is_finished() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(listener_.is_finished());
    listener_ = runtime::TaskHandle{};
  }

  // A fake capture, so that no test reaches the display of whoever runs it;
  // it cannot be made unless a test says so.
  forward::InputFactories input_factories() {
    forward::InputFactories f;
    f.capture = [this]() -> Result<std::unique_ptr<core::platform::InputCapture>> {
      if (!capture_made_) return fail(core::platform::platform_error("no display"));
      return std::make_unique<fakes::FakeInputCapture>(capture_);
    };
    f.injector = [this]() -> Result<std::unique_ptr<core::platform::InputInjector>> {
      return std::make_unique<fakes::RecordingInjector>(injected_);
    };
    f.foreground_app = [] { return std::optional<core::platform::AppInfo>{}; };
    return f;
  }

  void set_auto_accept(bool on) {
    with_state([on](DaemonState& s) {
      s.auto_accept = on;
      return 0;
    });
  }

  TlsClient connect_tls(std::shared_ptr<const security::LocalIdentity> identity) {
    std::vector<tcp::endpoint> server{{asio::ip::address_v4::loopback(), port_}};
    auto conn = rt_.block_on(net::connect_to_server(std::move(server), identity));
    if (!conn) throw std::runtime_error(conn.error().text());
    return TlsClient{std::move(identity), std::move(*conn)};
  }
  template <typename T>
  T on(TlsClient& c, asio::awaitable<T> op) {
    return rt_.block_on(net::on_connection_strand(*c.conn.stream, std::move(op)));
  }
  // The client's whole side of Hello and pairing, run in the background.
  std::future<Result<proto::WelcomeMessage>> start_exchange(TlsClient& c, proto::HelloMessage h,
                                                            std::shared_ptr<Codes> codes) {
    net::CodeNotice notice = [codes](const net::PairingOutcome& o) {
      return note_code(codes, o.code);
    };
    return asio::co_spawn(c.conn.stream->get_executor(),
                          exchange(&c, std::move(h), std::move(notice)), asio::use_future);
  }
  static asio::awaitable<void> note_code(std::shared_ptr<Codes> codes, std::string code) {
    std::lock_guard lock(codes->mu);
    codes->shown.push_back(std::move(code));
    co_return;
  }
  // Holds the notice for as long as the exchange runs.
  static asio::awaitable<Result<proto::WelcomeMessage>> exchange(TlsClient* c,
                                                                 proto::HelloMessage h,
                                                                 net::CodeNotice notice) {
    co_return co_await net::client_hello_exchange(*c->conn.stream, std::move(h),
                                                  c->identity->fingerprint,
                                                  c->conn.server_fingerprint, notice);
  }
  // A client admitted without asking, its Welcome read.
  TlsClient registered(const std::string& name,
                       std::shared_ptr<const security::LocalIdentity> identity = nullptr) {
    set_auto_accept(true);
    auto c = connect_tls(identity ? identity : velkaro::testing::fresh_identity(name));
    auto welcome = start_exchange(c, hello_of(name), std::make_shared<Codes>());
    EXPECT_EQ(welcome.wait_for(5s), std::future_status::ready);
    auto got = welcome.get();
    EXPECT_TRUE(got) << (got ? "" : got.error().text());
    return c;
  }
  // Reads the client's messages until one matches.
  std::optional<proto::Message> read_until(TlsClient& c,
                                           std::function<bool(const proto::Message&)> wanted) {
    for (int i = 0; i < 32; ++i) {
      auto m = on(c, net::receive_message(*c.conn.stream));
      if (!m) return std::nullopt;
      if (wanted(*m)) return *m;
    }
    return std::nullopt;
  }
  void send(TlsClient& c, proto::Message m) {
    auto sent = on(c, [](net::TlsStream& s, proto::Message m) -> asio::awaitable<Result<void>> {
      co_return co_await net::send_message(s, m);
    }(*c.conn.stream, std::move(m)));
    EXPECT_TRUE(sent);
  }
  void send_raw(TlsClient& c, Bytes bytes) {
    auto sent = on(c, [](net::TlsStream& s, Bytes b) -> asio::awaitable<Result<void>> {
      std::error_code ec;
      co_await asio::async_write(s, asio::buffer(b), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return fail(ec.message());
      co_return Result<void>{};
    }(*c.conn.stream, std::move(bytes)));
    EXPECT_TRUE(sent);
  }

  // Every control event so far, kept for later looks.
  template <typename T>
  std::vector<T> events_of() {
    while (auto e = events_rx_.try_receive()) seen_.push_back(std::move(*e));
    std::vector<T> out;
    for (const auto& e : seen_) {
      if (const auto* t = std::get_if<T>(&e)) out.push_back(*t);
    }
    return out;
  }
  template <typename T>
  std::optional<T> wait_event(std::function<bool(const T&)> wanted = {}) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    do {
      for (const auto& e : events_of<T>()) {
        if (!wanted || wanted(e)) return e;
      }
      std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
  }
  bool ring_has(const std::string& text) {
    return with_state([&text](DaemonState& s) {
      for (const auto& e : s.log) {
        if (e.message.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }
  bool wait_ring(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ring_has(text)) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  std::vector<rec::PendingRequest> pending() {
    return with_state([](DaemonState& s) { return s.pending_requests; });
  }
  std::vector<rec::ConnectedPeer> peers() {
    return with_state([](DaemonState& s) { return s.connected_peers; });
  }
  // What the user's approval does to the state's lists.
  void approve(const std::string& peer_id) {
    with_state([&peer_id](DaemonState& s) {
      auto it =
          std::ranges::find_if(s.pending_requests, [&](const auto& r) { return r.id == peer_id; });
      if (it == s.pending_requests.end()) return 0;
      s.connected_peers.push_back(rec::ConnectedPeer{it->id, it->machine_name, it->address,
                                                     it->monitors, true, it->code, it->encryption,
                                                     false});
      s.pending_requests.erase(it);
      return 0;
    });
  }

  velkaro::testing::TempDir config_;
  velkaro::testing::LogLines log_;
  bool capture_made_ = false;
  std::shared_ptr<fakes::FakeCaptureState> capture_ = std::make_shared<fakes::FakeCaptureState>();
  std::shared_ptr<fakes::InjectorLog> injected_ = std::make_shared<fakes::InjectorLog>();
  runtime::Runtime rt_{4};
  std::shared_ptr<const security::LocalIdentity> server_identity_ =
      velkaro::testing::fresh_identity("alpha");
  SharedState state_;
  EventSender events_ = runtime::broadcast_channel<ipc::messages::IpcEvent>(1024);
  runtime::BroadcastReceiver<ipc::messages::IpcEvent> events_rx_ = events_.subscribe();
  std::vector<ipc::messages::IpcEvent> seen_;
  StatusSnapshot snapshot_ = std::make_shared<runtime::RwLock<rec::DaemonStatus>>();
  runtime::BroadcastSender<proto::Message> role_ = runtime::broadcast_channel<proto::Message>(64);
  runtime::WatchSender<bool> stop_{false};
  runtime::TaskHandle listener_;
  std::shared_ptr<std::optional<Result<void>>> result_;
  std::uint16_t port_ = 0;
};

// ---- the version handshake, on a plain socket ------------------------------

TEST_F(ServerRoleTest, TheVersionRecordIsAnsweredByTheGenerationsItNames) {
  start_listener();
  struct Case {
    std::uint32_t oldest, newest;
    bool accepted;
    std::string tail;
  };
  for (const Case& c : {Case{7, 7, true, ""}, Case{5, 9, true, ""}, Case{3, 6, false, "update it"},
                        Case{8, 9, false, "update this machine"}}) {
    SCOPED_TRACE(std::to_string(c.oldest) + ".." + std::to_string(c.newest));
    RawPeer peer(port_);
    EXPECT_TRUE(wait_ring("Incoming TCP connection from " + peer.address()));
    peer.send_frame(range_record(c.oldest, c.newest));
    auto answer = peer.read_frame();
    ASSERT_TRUE(answer);
    const auto parsed = net::parse_server_handshake(*answer);
    if (c.accepted) {
      EXPECT_EQ(parsed, net::ServerHandshake{net::server_handshake::Accepted{7}});
      continue;
    }
    EXPECT_TRUE(std::holds_alternative<net::server_handshake::Refused>(parsed));
    EXPECT_TRUE(peer.closed_without_more());
    const auto text = peer_version_text(true, peer.address(), c.oldest, c.newest);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->ends_with(c.tail)) << *text;
    EXPECT_TRUE(wait_ring(*text)) << *text;
  }
  EXPECT_TRUE(pending().empty());
  EXPECT_TRUE(peers().empty());
  // Without input capture the server still serves its clients.
  EXPECT_TRUE(
      log_.has("Failed to create input capture: Platform error: no display - running without input "
               "forwarding"));
  EXPECT_TRUE(ring_has("Listening on 0.0.0.0:" + std::to_string(port_)));
}

TEST_F(ServerRoleTest, LegacyAndMalformedOpeningsAreClosedWithTheirLines) {
  start_listener();
  // A record of 0.5 or older gets the old answer {1, 7}; lengths out of
  // range are closed without a byte.
  RawPeer legacy(port_);
  legacy.send_frame({0, 0, 0, 0, 5, 0, 0, 0});
  auto answer = legacy.read_frame();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, net::legacy_handshake_answer());
  EXPECT_TRUE(legacy.closed_without_more());
  EXPECT_TRUE(wait_ring(legacy.address() + " runs Velkaro 0.5 or older; update it"));

  for (const std::uint32_t length : {0u, 1'048'577u}) {
    SCOPED_TRACE(length);
    RawPeer peer(port_);
    peer.send(length_prefix(length));
    EXPECT_TRUE(peer.closed_without_more());
    EXPECT_TRUE(log_.wait_for("Invalid handshake frame length from " + peer.address() + ": " +
                              std::to_string(length)));
  }
  EXPECT_TRUE(pending().empty());
}

// A session served directly, on a clock the test drives.
class DrivenSessionTest : public ServerRoleTest {
 protected:
  void SetUp() override {
    ServerRoleTest::SetUp();
    acceptor_.open(tcp::v4());
    acceptor_.bind({asio::ip::address_v4::loopback(), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
  }
  void TearDown() override {
    if (session_) session_.abort();
    ServerRoleTest::TearDown();
  }
  // Accepts the connection that the test opened and serves it.
  void serve_one() {
    auto socket = std::make_unique<tcp::socket>(net::new_connection_strand(rt_.executor()));
    acceptor_.accept(*socket);
    const auto peer = socket->remote_endpoint();
    auto [tx, rx] = runtime::unbounded_queue<clipboard::ServerClipboardEvent>();
    clipboard_rx_ = std::move(rx);
    auto ex = socket->get_executor();
    session_ = runtime::spawn_task(
        ex,
        server_session_task(ServerSessionInputs{
            std::move(socket), peer, state_, events_, snapshot_, tx,
            clipboard::new_clipboard_share(network::new_client_table()), &clock_}),
        "session");
  }
  void wait_for_sleepers() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (clock_.sleepers() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_GT(clock_.sleepers(), 0u);
  }

  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  runtime::ManualClock clock_;
  runtime::TaskHandle session_;
  clipboard::ServerClipboardReceiver clipboard_rx_;
};

TEST_F(DrivenSessionTest, APeerGetsTenSecondsInAllBeforeItsFirstMessage) {
  struct Case {
    std::string name;
    Bytes sent;
  };
  for (const Case& c :
       {Case{"silent", {}}, Case{"half a record", {0, 0}},
        Case{"a record and no TLS", net::frame_bytes(net::client_handshake_record())}}) {
    SCOPED_TRACE(c.name);
    RawPeer peer(port_, 200ms);
    serve_one();
    if (!c.sent.empty()) peer.send(c.sent);
    wait_for_sleepers();
    clock_.advance(9'900ms);
    EXPECT_FALSE(peer.closed_without_more());
    clock_.advance(100ms);
    const auto line = "Client " + peer.address() + " disconnected before handshake";
    EXPECT_TRUE(log_.wait_for(line));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!session_.is_finished() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(session_.is_finished());
    EXPECT_EQ(std::ranges::count_if(
                  log_.lines(), [&](const auto& l) { return l.find(line) != std::string::npos; }),
              1);
  }
}

TEST_F(DrivenSessionTest, ARevealThatNeverComesBreaksThePairingAfterTenSeconds) {
  std::thread serving([this] { serve_one(); });
  auto c = connect_tls(velkaro::testing::fresh_identity("beta"));
  serving.join();
  auto h = hello_of("beta");
  auto nonce = security::new_pairing_nonce();
  ASSERT_TRUE(nonce);
  const auto commitment = security::pairing_commitment(*nonce);
  h.pairing_commitment.emplace(commitment.begin(), commitment.end());
  send(c, proto::Message{h});
  auto offered = on(c, net::receive_message(*c.conn.stream));
  ASSERT_TRUE(offered);
  ASSERT_TRUE(std::holds_alternative<proto::PairingNonceMessage>(*offered));
  wait_for_sleepers();
  clock_.advance(10s);
  EXPECT_TRUE(wait_ring("Pairing with beta at " + c.address() +
                        " broke off: the client did not reveal its pairing value"));
  EXPECT_TRUE(pending().empty());
}

// ---- the first message and pairing ------------------------------------------

TEST_F(ServerRoleTest, AFirstMessageOtherThanHelloEndsTheConnection) {
  start_listener();
  auto c = connect_tls(velkaro::testing::fresh_identity("beta"));
  send(c, proto::Ping{});
  EXPECT_FALSE(on(c, net::receive_message(*c.conn.stream)));
  EXPECT_TRUE(log_.wait_for("Expected Hello message from " + c.address()));
}

TEST_F(ServerRoleTest, BothEndsShowOneCodeAndTheUsersApprovalRegistersTheMachine) {
  start_listener();
  auto codes = std::make_shared<Codes>();
  auto c = connect_tls(velkaro::testing::fresh_identity("beta"));
  auto welcome = start_exchange(c, hello_of("beta", 2), codes);
  const std::string id = client_peer_id(runtime::nonzero_fnv1a_64("beta"));
  auto asked = wait_event<ev::ConnectionRequest>();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->record.id, id);
  EXPECT_EQ(asked->record.address, c.address());
  EXPECT_EQ(asked->record.key, c.identity->fingerprint);
  EXPECT_FALSE(asked->record.legacy_code);
  ASSERT_EQ(asked->record.monitors.size(), 2u);
  EXPECT_EQ(asked->record.monitors[1].id, id + "-mon-2");
  EXPECT_EQ(codes->shown_soon(), std::vector<std::string>{asked->record.code});
  {
    auto shown = rt_.block_on([](StatusSnapshot s) -> asio::awaitable<rec::DaemonStatus> {
      auto guard = co_await s->read();
      co_return *guard;
    }(snapshot_));
    ASSERT_EQ(shown.pending_requests.size(), 1u);
    EXPECT_EQ(shown.pending_requests[0].id, id);
  }
  EXPECT_EQ(welcome.wait_for(700ms), std::future_status::timeout) << "nothing before the answer";

  approve(id);
  ASSERT_EQ(welcome.wait_for(5s), std::future_status::ready);
  auto got = welcome.get();
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->machine_id, 0u);
  EXPECT_EQ(got->machine_name, "alpha");
  EXPECT_EQ(got->app_version, "0.9.6");
  ASSERT_EQ(got->monitors.size(), 1u);
  EXPECT_EQ(got->monitors[0].id, core::MonitorId{7});
  EXPECT_EQ(got->monitors[0].width, 2560u);
  EXPECT_TRUE(log_.wait_for("Connection approved for: beta"));
  EXPECT_TRUE(wait_ring("Broadcast current topology after beta connected"));
  const auto machine = runtime::nonzero_fnv1a_64("beta");
  const auto placed = with_state([machine](DaemonState& s) {
    std::vector<std::pair<std::int32_t, std::uint32_t>> out;
    for (const auto* m : core::machine_monitors(s.topology, machine))
      out.emplace_back(m->x, m->width);
    return out;
  });
  EXPECT_EQ(placed.size(), 2u);
  for (const auto& [x, width] : placed) {
    EXPECT_EQ(x, 0);
    EXPECT_EQ(width, 1920u);
  }
}

TEST_F(ServerRoleTest, TheKeyOnRecordAndAutomaticAcceptanceDecideWhoIsAsked) {
  start_listener();
  struct Case {
    std::string name;
    bool auto_accept;
    enum { kNone, kSameKey, kOtherKey } pinned;
    bool asked;
    bool paired;
  };
  for (const Case& c : {Case{"trusted", false, Case::kSameKey, false, true},
                        Case{"newcomer", true, Case::kNone, false, false},
                        Case{"changed", true, Case::kOtherKey, true, false}}) {
    SCOPED_TRACE(c.name);
    auto identity = velkaro::testing::fresh_identity(c.name);
    const std::string id = client_peer_id(runtime::nonzero_fnv1a_64(c.name));
    with_state([&](DaemonState& s) {
      s.auto_accept = c.auto_accept;
      if (c.pinned == Case::kSameKey) s.settings.trusted_clients[id] = identity->fingerprint;
      if (c.pinned == Case::kOtherKey) s.settings.trusted_clients[id] = std::string(64, 'a');
      return 0;
    });
    auto client = connect_tls(identity);
    auto welcome = start_exchange(client, hello_of(c.name), std::make_shared<Codes>());
    if (c.asked) {
      EXPECT_TRUE(wait_event<ev::ConnectionRequest>(
          [&](const ev::ConnectionRequest& e) { return e.record.id == id; }));
      EXPECT_TRUE(wait_ring(c.name + " presents a different key than when it was accepted, so it "
                                     "has to be accepted again"));
      EXPECT_TRUE(std::ranges::none_of(events_of<ev::PeerConnected>(),
                                       [&](const auto& e) { return e.record.id == id; }));
      approve(id);
    }
    ASSERT_EQ(welcome.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(welcome.get());
    if (!c.asked) {
      auto joined = wait_event<ev::PeerConnected>(
          [&](const ev::PeerConnected& e) { return e.record.id == id; });
      ASSERT_TRUE(joined);
      EXPECT_EQ(joined->record.paired, c.paired);
      EXPECT_TRUE(joined->record.input_enabled);
      EXPECT_EQ(joined->record.encryption.rfind("TLS 1.3, ", 0), 0u) << joined->record.encryption;
    }
  }
  EXPECT_EQ(events_of<ev::ConnectionRequest>().size(), 1u);
}

class PairingTest : public ServerRoleTest {
 public:
  using ServerRoleTest::on;
  using ServerRoleTest::send;
  // Sends a Hello that commits to a pairing value and reads the server's
  // answer: true when it was a PairingNonce.
  bool open_pairing(TlsClient& c, const std::string& name, security::PairingNonce& nonce) {
    auto drawn = security::new_pairing_nonce();
    EXPECT_TRUE(drawn);
    nonce = *drawn;
    auto h = hello_of(name);
    const auto commitment = security::pairing_commitment(nonce);
    h.pairing_commitment.emplace(commitment.begin(), commitment.end());
    send(c, proto::Message{h});
    auto offered = on(c, net::receive_message(*c.conn.stream));
    return offered && std::holds_alternative<proto::PairingNonceMessage>(*offered);
  }
};

TEST_F(PairingTest, ARevealOtherThanTheCommittedValueBreaksThePairingWithItsReason) {
  start_listener();
  struct Case {
    std::string name;
    std::function<proto::Message(const security::PairingNonce&)> reveal;
    std::string reason;
  };
  const std::string mismatch =
      "the client's pairing value does not match what its Hello committed to";
  const std::vector<Case> cases{
      {"short",
       [](const auto& n) {
         return proto::PairingNonceMessage{{n.begin(), n.end() - 1}};
       },
       mismatch},
      {"other", [](const auto&) { return proto::PairingNonceMessage{Bytes(32, 9)}; }, mismatch},
      {"ping", [](const auto&) { return proto::Ping{}; },
       "the client sent something else than its pairing value"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = connect_tls(velkaro::testing::fresh_identity(c.name));
    security::PairingNonce nonce{};
    ASSERT_TRUE(open_pairing(client, c.name, nonce));
    send(client, c.reveal(nonce));
    EXPECT_FALSE(on(client, net::receive_message(*client.conn.stream)));
    EXPECT_TRUE(wait_ring("Pairing with " + c.name + " at " + client.address() +
                          " broke off: " + c.reason));
  }
  EXPECT_TRUE(pending().empty());
  EXPECT_TRUE(with_state([](DaemonState& s) { return s.machine_names.empty(); }));
}

TEST_F(PairingTest, ThreeBrokenPairingsPauseTheNextWithOneNotice) {
  start_listener();
  for (int i = 0; i < 3; ++i) {
    auto client = connect_tls(velkaro::testing::fresh_identity("m" + std::to_string(i)));
    security::PairingNonce nonce{};
    ASSERT_TRUE(open_pairing(client, "m" + std::to_string(i), nonce));
    send(client, proto::Ping{});
    EXPECT_FALSE(on(client, net::receive_message(*client.conn.stream)));
  }
  ASSERT_TRUE(wait_event<ev::Notice>());
  auto fourth = connect_tls(velkaro::testing::fresh_identity("m3"));
  security::PairingNonce nonce{};
  EXPECT_FALSE(open_pairing(fourth, "m3", nonce)) << "no pairing value is offered while paused";
  EXPECT_TRUE(wait_ring("Refused to pair with m3 at " + fourth.address() +
                        ": pairings broke off repeatedly, so new ones wait a minute"));
  const auto notices = events_of<ev::Notice>();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].title, "Pairing paused");
}

TEST_F(ServerRoleTest, WaitingRequestsAndAnnouncedNamesAndDisplaysAreBounded) {
  start_listener();
  with_state([](DaemonState& s) {
    for (int i = 0; i < 16; ++i) {
      rec::PendingRequest r;
      r.id = "peer-other-" + std::to_string(i);
      s.pending_requests.push_back(r);
    }
    return 0;
  });
  auto crowded = connect_tls(velkaro::testing::fresh_identity("seventeenth"));
  auto refused = start_exchange(crowded, hello_of("seventeenth"), std::make_shared<Codes>());
  EXPECT_TRUE(wait_ring("Refused to pair with seventeenth at " + crowded.address() +
                        ": too many pairing requests are waiting"));
  ASSERT_EQ(refused.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(refused.get());
  EXPECT_EQ(pending().size(), 16u);
  with_state([](DaemonState& s) {
    s.pending_requests.clear();
    return 0;
  });

  struct Case {
    std::string name;
    proto::HelloMessage hello;
    std::string entry;  // the ring entry's start, after the client's address
  };
  auto long_display = hello_of("wide");
  long_display.monitors[0].name = std::string(256, 'd');
  auto this_machine = hello_of("zero");
  this_machine.machine_id = 0;
  const std::vector<Case> cases{
      {"long name", hello_of(std::string(256, 'n')), "Refused a connection from {}: "},
      {"65 displays", hello_of("many", 65), "Refused a connection from {}: "},
      {"long display name", long_display, "Refused a connection from {}: "},
      {"machine 0", this_machine, "Refused zero at {}: it names machine 0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = connect_tls(velkaro::testing::fresh_identity("bounded"));
    send(client, proto::Message{c.hello});
    EXPECT_FALSE(on(client, net::receive_message(*client.conn.stream)));
    const auto at = c.entry.find("{}");
    EXPECT_TRUE(wait_ring(c.entry.substr(0, at) + client.address() + c.entry.substr(at + 2)));
  }
  EXPECT_TRUE(pending().empty());
  EXPECT_TRUE(with_state([](DaemonState& s) { return s.machine_names.empty(); }));
  EXPECT_FALSE(log_.has(std::string(256, 'n')));
}

TEST_F(ServerRoleTest, AClientThatLeavesWhileWaitingIsForgotten) {
  start_listener();
  auto c = connect_tls(velkaro::testing::fresh_identity("beta"));
  auto welcome = start_exchange(c, hello_of("beta"), std::make_shared<Codes>());
  ASSERT_TRUE(wait_event<ev::ConnectionRequest>());
  // Data sent early stays unread; the hang-up after it is still seen.
  send_raw(c, length_prefix(1));
  std::error_code ignored;
  c.conn.stream->lowest_layer().shutdown(tcp::socket::shutdown_send, ignored);
  EXPECT_TRUE(log_.wait_for("beta left before it was accepted"));
  EXPECT_TRUE(pending().empty());
  EXPECT_TRUE(with_state([](DaemonState& s) { return s.machine_names.empty(); }));
  auto shown = rt_.block_on([](StatusSnapshot s) -> asio::awaitable<std::size_t> {
    auto guard = co_await s->read();
    co_return guard->pending_requests.size();
  }(snapshot_));
  EXPECT_EQ(shown, 0u);
  c.conn.stream->lowest_layer().close(ignored);
  (void)welcome.wait_for(5s);
}

// ---- a registered client ------------------------------------------------------

TEST_F(ServerRoleTest, ARegisteredClientsMessagesAreActedOn) {
  start_listener();
  auto c = registered("beta");
  const auto machine = runtime::nonzero_fnv1a_64("beta");
  const std::string id = client_peer_id(machine);
  ASSERT_TRUE(wait_event<ev::PeerConnected>());

  // A kind this release does not know is skipped; the next frame is read.
  send_raw(c, net::frame_bytes(Bytes{0x82, 0x18, 0x63, 0x80}));
  send(c, proto::Ping{});
  EXPECT_TRUE(read_until(c, [](const auto& m) { return std::holds_alternative<proto::Pong>(m); }));

  send(c, proto::InputEnabledMessage{false});
  EXPECT_TRUE(wait_event<ev::PeerConnected>(
      [&](const ev::PeerConnected& e) { return e.record.id == id && !e.record.input_enabled; }));

  // A pointer let go of places the server's cursor only while that machine
  // has the input.
  const auto cursor = [this] {
    return with_state([](DaemonState& s) {
      return std::pair{s.topology.cursor_x, s.topology.cursor_y};
    });
  };
  const auto before = cursor();
  send(c, proto::PointerHeldMessage{false, 100, 200});
  send(c, proto::Ping{});
  ASSERT_TRUE(read_until(c, [](const auto& m) { return std::holds_alternative<proto::Pong>(m); }));
  EXPECT_EQ(cursor(), before);
  with_state([machine](DaemonState& s) {
    s.topology.active_machine = machine;
    return 0;
  });
  send(c, proto::PointerHeldMessage{false, 100, 200});
  send(c, proto::Ping{});
  ASSERT_TRUE(read_until(c, [](const auto& m) { return std::holds_alternative<proto::Pong>(m); }));
  EXPECT_NE(cursor(), before);

  send(c, proto::Goodbye{});
  EXPECT_TRUE(wait_event<ev::PeerDisconnected>(
      [&](const ev::PeerDisconnected& e) { return e.peer_id == id; }));
  EXPECT_TRUE(log_.wait_for("Client " + c.address() + " said goodbye"));
  EXPECT_TRUE(wait_ring("Client beta disconnected"));
  EXPECT_TRUE(log_.has("Active machine disconnected, switching back to local"));
  with_state([machine](DaemonState& s) {
    EXPECT_TRUE(core::machine_monitors(s.topology, machine).empty());
    EXPECT_EQ(s.topology.active_machine, core::kLocalMachine);
    EXPECT_TRUE(s.connected_peers.empty());
    EXPECT_FALSE(s.machine_names.contains(client_peer_id(machine)));
    return 0;
  });
}

// What one client of the load below sent and was answered.
struct PingTally {
  std::atomic<int> pings{0};
  std::atomic<int> pongs{0};
  std::atomic<bool> send_failed{false};
};

// For `length`, one pointer report each millisecond (a tick missed while the
// machine was busy is skipped, not made up), a Ping after every 100th.
asio::awaitable<void> report_at_1khz(net::TlsStream& stream, std::chrono::milliseconds length,
                                     std::shared_ptr<PingTally> tally) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto start = std::chrono::steady_clock::now();
  const proto::Message ping{proto::Ping{}};
  std::error_code ec;
  int reports = 0;
  for (auto next = start; next < start + length; next += 1ms) {
    if (std::chrono::steady_clock::now() > next + 1ms) continue;
    timer.expires_at(next);
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    const proto::Message report{proto::PointerHeldMessage{false, reports % 640, 200}};
    if (!co_await net::send_message(stream, report)) break;
    if (++reports % 100 != 0) continue;
    tally->pings.fetch_add(1);
    if (!co_await net::send_message(stream, ping)) break;
  }
  tally->pings.fetch_add(1);
  if (!co_await net::send_message(stream, ping)) tally->send_failed = true;
}

// Counts the server's Pongs until it closes the connection.
asio::awaitable<void> count_pongs(net::TlsStream& stream, std::shared_ptr<PingTally> tally) {
  for (;;) {
    auto m = co_await net::receive_message(stream);
    if (!m) co_return;
    if (std::holds_alternative<proto::Pong>(*m)) tally->pongs.fetch_add(1);
  }
}

// A client that reports its pointer let go of, with a position, gets every
// Ping after the reports answered.
TEST_F(ServerRoleTest, APingAfterPointerReportsIsAnswered) {
  start_listener();
  auto c = registered("beta");
  const auto machine = runtime::nonzero_fnv1a_64("beta");
  ASSERT_TRUE(wait_event<ev::PeerConnected>());
  for (const bool active : {false, true}) {
    with_state([active, machine](DaemonState& s) {
      s.topology.active_machine = active ? machine : core::kLocalMachine;
      return 0;
    });
    for (const int reports : {1, 10}) {
      SCOPED_TRACE(::testing::Message() << reports << " reports, active " << active);
      for (int i = 0; i < reports; ++i) send(c, proto::PointerHeldMessage{false, 100 + i, 200});
      send(c, proto::Ping{});
      EXPECT_TRUE(
          read_until(c, [](const auto& m) { return std::holds_alternative<proto::Pong>(m); }));
    }
  }
}

// Sixteen clients reporting at 1 kHz for 5 s, one of them the machine with
// the input: every Ping among the reports is answered.
TEST_F(ServerRoleTest, PingsAmongSixteenClientsReportsAt1KhzAreAllAnswered) {
  // At the daemon's own level: a debug line for each of the 80,000 reports
  // would cost more than the reports.
  runtime::set_log_filter(*runtime::LogFilter::parse("info"));
  start_listener();
  constexpr int kClients = 16;
  std::vector<TlsClient> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(registered("load-" + std::to_string(i)));
  with_state([](DaemonState& s) {
    s.topology.active_machine = runtime::nonzero_fnv1a_64("load-0");
    return 0;
  });
  std::vector<std::shared_ptr<PingTally>> tallies;
  std::vector<std::future<void>> readers;
  std::vector<std::future<void>> senders;
  for (auto& c : clients) {
    auto tally = std::make_shared<PingTally>();
    tallies.push_back(tally);
    auto& stream = *c.conn.stream;
    readers.push_back(
        asio::co_spawn(stream.get_executor(), count_pongs(stream, tally), asio::use_future));
    senders.push_back(
        asio::co_spawn(stream.get_executor(), report_at_1khz(stream, 5s, tally), asio::use_future));
  }
  for (auto& f : senders) f.get();
  const auto answered = [&] {
    return std::ranges::all_of(tallies, [](const auto& t) { return t->pongs == t->pings; });
  };
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!answered() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(tallies[i]->send_failed);
    EXPECT_GT(tallies[i]->pings, 1);
    EXPECT_EQ(tallies[i]->pongs, tallies[i]->pings);
  }
  for (auto& c : clients) send(c, proto::Goodbye{});
  for (auto& f : readers) EXPECT_EQ(f.wait_for(10s), std::future_status::ready);
}

// The saved layout that puts beta's one display right of this machine's.
void place_beta_right(DaemonState& s) {
  const std::string id = client_peer_id(runtime::nonzero_fnv1a_64("beta"));
  auto layout = topology::export_topology(s);
  rec::TopologyMachine beta;
  beta.id = id;
  beta.name = "beta";
  beta.status = "disconnected";
  rec::TopologyMonitor display;
  display.id = id + "-mon-1";
  display.name = "Display 1";
  display.machine_id = id;
  display.x = 2560;
  display.y = 300;
  display.width = 1920;
  display.height = 1080;
  display.scale = 1.0;
  beta.monitors.push_back(display);
  layout.machines.push_back(beta);
  layout.connections.push_back(rec::TopologyConnection{"mon-7", "right", id + "-mon-1", "left"});
  topology::apply_topology_data(s, layout);
}

TEST_F(ServerRoleTest, ASavedLayoutPlacesAConnectingMachinesDisplays) {
  const std::string id = client_peer_id(runtime::nonzero_fnv1a_64("beta"));
  with_state([](DaemonState& s) {
    place_beta_right(s);
    return 0;
  });
  start_listener();
  auto c = registered("beta");
  with_state([](DaemonState& s) {
    const auto displays = core::machine_monitors(s.topology, runtime::nonzero_fnv1a_64("beta"));
    EXPECT_EQ(displays.size(), 1u);
    for (const auto* m : displays) {
      EXPECT_EQ(m->x, 2560);
      EXPECT_EQ(m->y, 300);
      EXPECT_TRUE(std::holds_alternative<core::Portal>(m->edges.on(core::EdgeSide::Left)));
    }
    return 0;
  });
}

TEST_F(ServerRoleTest, AClientGoneBeforeItsWelcomeLeavesNothingListed) {
  start_listener();
  set_auto_accept(true);
  const auto count = [this](const std::string& text) {
    return std::ranges::count_if(log_.lines(),
                                 [&](const auto& l) { return l.find(text) != std::string::npos; });
  };
  // The reset races the Welcome: it fails the Welcome's write or the read
  // after it. Either way the session ends and nothing of the machine stays.
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE(round);
    auto c = connect_tls(velkaro::testing::fresh_identity("beta"));
    auto h = hello_of("beta");
    std::erase(h.features, std::string("pairing-nonces"));
    send(c, proto::Message{h});
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (count("Received Hello from: beta") < round &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    auto& socket = c.conn.stream->lowest_layer();
    socket.set_option(asio::socket_base::linger(true, 0));
    std::error_code ignored;
    socket.close(ignored);
    ASSERT_TRUE(wait_event<ev::PeerDisconnected>());
    seen_.clear();
    EXPECT_TRUE(peers().empty());
    EXPECT_TRUE(with_state([](DaemonState& s) {
      return core::machine_monitors(s.topology, runtime::nonzero_fnv1a_64("beta")).empty() &&
             s.machine_names.empty();
    }));
  }
}

TEST_F(ServerRoleTest, TheUsersDisconnectSendsGoodbyeAndEndsTheSession) {
  start_listener();
  auto c = registered("beta");
  const std::string id = client_peer_id(runtime::nonzero_fnv1a_64("beta"));
  // The Welcome goes out before the client joins the table that the
  // disconnect request is looked up in.
  ASSERT_TRUE(log_.wait_for("Client beta registered as machine"));
  with_state([&id](DaemonState& s) {
    EXPECT_TRUE(s.disconnect_sender);
    if (s.disconnect_sender) (void)s.disconnect_sender->try_send(id);
    return 0;
  });
  EXPECT_TRUE(
      read_until(c, [](const auto& m) { return std::holds_alternative<proto::Goodbye>(m); }));
  EXPECT_TRUE(wait_event<ev::PeerDisconnected>(
      [&](const ev::PeerDisconnected& e) { return e.peer_id == id; }));
  EXPECT_TRUE(log_.wait_for("Connection of beta ended: "));
  EXPECT_TRUE(peers().empty());
}

// The user may disconnect a machine as soon as it is listed, before its
// session has put it in the table that the request is looked up in.
TEST_F(ServerRoleTest, ADisconnectAsSoonAsTheMachineIsListedStillEndsItsSession) {
  start_listener();
  set_auto_accept(true);
  // Does to the state what the disconnect request does, as soon as the
  // machine is listed; when its session has not registered the displays yet,
  // it keeps the session waiting on the lock while the request is handled.
  // A try that came too late is made again with another machine, for as long
  // as it takes: on a busy machine the session often registers first.
  bool in_window = false;
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  for (int attempt = 0; !in_window && std::chrono::steady_clock::now() < give_up; ++attempt) {
    const std::string name = "beta" + std::to_string(attempt);
    const auto machine = runtime::nonzero_fnv1a_64(name);
    const std::string id = client_peer_id(machine);
    auto disconnected = asio::co_spawn(
        rt_.executor(),
        [](SharedState state, std::string id, core::MachineId machine) -> asio::awaitable<int> {
          const auto deadline = std::chrono::steady_clock::now() + 5s;
          while (std::chrono::steady_clock::now() < deadline) {
            auto guard = co_await state->write();
            const auto n =
                std::erase_if(guard->connected_peers, [&](const auto& p) { return p.id == id; });
            if (n == 0) continue;
            if (guard->disconnect_sender) (void)guard->disconnect_sender->try_send(id);
            if (!core::machine_monitors(guard->topology, machine).empty()) co_return 1;
            asio::steady_timer hold(co_await asio::this_coro::executor, 200ms);
            co_await hold.async_wait(asio::use_awaitable);
            co_return 2;
          }
          co_return 0;
        }(state_, id, machine),
        asio::use_future);
    auto c = connect_tls(velkaro::testing::fresh_identity(name));
    auto welcome = start_exchange(c, hello_of(name), std::make_shared<Codes>());
    ASSERT_EQ(disconnected.wait_for(5s), std::future_status::ready);
    const int outcome = disconnected.get();
    ASSERT_NE(outcome, 0) << name << " was never listed";
    in_window = outcome == 2;
    ASSERT_EQ(welcome.wait_for(5s), std::future_status::ready);
    ASSERT_TRUE(welcome.get());
    auto goodbye = std::async(std::launch::async, [&] {
      return read_until(c, [](const auto& m) { return std::holds_alternative<proto::Goodbye>(m); })
          .has_value();
    });
    if (goodbye.wait_for(5s) != std::future_status::ready) {
      // The session goes on: end the wait by closing this side.
      std::error_code ignored;
      c.conn.stream->lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
    }
    EXPECT_TRUE(goodbye.get()) << name << " got no Goodbye and stays connected";
    EXPECT_TRUE(log_.wait_for("Connection of " + name + " ended: ")) << name;
  }
  EXPECT_TRUE(in_window) << "no try reached the machine before its registration";
  EXPECT_TRUE(peers().empty());
}

TEST_F(ServerRoleTest, AFrameLengthOutOfRangeEndsTheSession) {
  start_listener();
  auto c = registered("beta");
  send_raw(c, length_prefix(0));
  EXPECT_TRUE(log_.wait_for("Client " + c.address() + " disconnected: invalid frame length 0"));
  EXPECT_TRUE(wait_event<ev::PeerDisconnected>());
  EXPECT_TRUE(peers().empty());
}

TEST_F(ServerRoleTest, TheSameMachineConnectingAgainReplacesItsFirstSession) {
  start_listener();
  auto identity = velkaro::testing::fresh_identity("beta");
  auto first = registered("beta", identity);
  auto second = registered("beta", identity);
  EXPECT_TRUE(log_.wait_for("Connection of beta ended: the machine connected again"));
  EXPECT_TRUE(log_.wait_for(
      "Client beta reconnected from another address; leaving its new session in place"));
  const auto now = peers();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].address, second.address());
  EXPECT_FALSE(with_state([](DaemonState& s) {
    return core::machine_monitors(s.topology, runtime::nonzero_fnv1a_64("beta")).empty();
  }));
  send(second, proto::Ping{});
  EXPECT_TRUE(
      read_until(second, [](const auto& m) { return std::holds_alternative<proto::Pong>(m); }));
}

// ---- the listener's life --------------------------------------------------------

TEST_F(ServerRoleTest, StoppingEndsEverySessionAndClosesThePort) {
  start_listener();
  auto a = registered("beta");
  auto b = registered("gamma");
  RawPeer handshaking(port_);
  const auto port = port_;
  const auto disconnects_before = events_of<ev::PeerDisconnected>().size();
  stop_listener();
  ASSERT_TRUE(*result_);
  EXPECT_TRUE(**result_);
  EXPECT_TRUE(log_.has("Server listener received shutdown"));
  const auto nothing = [](const proto::Message&) { return false; };
  EXPECT_FALSE(read_until(a, nothing)) << "the connection ends";
  EXPECT_FALSE(read_until(b, nothing)) << "the connection ends";
  EXPECT_TRUE(handshaking.closed_without_more());
  asio::io_context io;
  tcp::socket probe(io);
  std::error_code refused;
  probe.connect({asio::ip::address_v4::loopback(), port}, refused);
  EXPECT_TRUE(refused);
  // Aborted sessions skip their end steps: no departure is announced.
  EXPECT_EQ(events_of<ev::PeerDisconnected>().size(), disconnects_before);

  // The same port opens again at once, its old connections lingering.
  start_listener(port);
  EXPECT_EQ(port_, port);
}

// How the role ends: by its stop signal, as a server stop request ends it,
// or by aborting the listener's task, as the daemon's shutdown does.
struct RoleEnding {
  std::string name;
  bool abort;
  friend void PrintTo(const RoleEnding& c, std::ostream* os) { *os << c.name; }
};

class ServerRoleEndTest : public ServerRoleTest, public ::testing::WithParamInterface<RoleEnding> {
 protected:
  void end_listener() {
    if (!GetParam().abort) return stop_listener();
    listener_.abort();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!listener_.is_finished() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(listener_.is_finished());
    EXPECT_TRUE(listener_.was_aborted());
    listener_ = runtime::TaskHandle{};
  }
};

TEST_P(ServerRoleEndTest, WithCaptureTheListenerRoutesInputToAClientUntilTheRoleEnds) {
  capture_made_ = true;
  with_state([](DaemonState& s) {
    place_beta_right(s);
    return 0;
  });
  start_listener();
  EXPECT_TRUE(log_.wait_for("Input capture started - cursor will transition via portals"));
  EXPECT_TRUE(wait_ring("Input capture started"));
  // The routing task's handle is stored just after capture started.
  runtime::TaskHandle routing;
  for (int i = 0; i < 500 && !routing; ++i) {
    routing =
        with_state([](DaemonState& s) { return s.input_task.value_or(runtime::TaskHandle{}); });
    if (!routing) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(routing);
  auto c = registered("beta");
  const auto beta = runtime::nonzero_fnv1a_64("beta");
  // The Welcome goes out before beta joins the table the routing looks in.
  ASSERT_TRUE(log_.wait_for("Client beta registered as machine"));

  // Over the right edge, 100 px below the top of beta's display.
  ASSERT_TRUE(capture_->feed(core::platform::Motion{2555, 400, 1, 10, 0}));
  const auto switched = read_until(c, [](const proto::Message& m) {
    return std::holds_alternative<proto::SwitchMessage>(m) ||
           std::holds_alternative<core::MouseMoveEvent>(m);
  });
  ASSERT_TRUE(switched);
  ASSERT_TRUE(std::holds_alternative<proto::SwitchMessage>(*switched));
  EXPECT_EQ(std::get<proto::SwitchMessage>(*switched).to_machine, beta);
  EXPECT_TRUE(wait_event<ev::InputTransferChanged>());
  ASSERT_TRUE(capture_->feed(core::platform::Motion{1280, 720, 2, 3, -2}));
  const auto moved = read_until(
      c, [](const proto::Message& m) { return std::holds_alternative<core::MouseMoveEvent>(m); });
  ASSERT_TRUE(moved);
  EXPECT_EQ(std::get<core::MouseMoveEvent>(*moved).dx, 3);
  EXPECT_EQ(std::get<core::MouseMoveEvent>(*moved).dy, -2);

  // However the role ends, the routing ends with it while the client holds
  // the input, stops the capture and gives the input back to this machine
  // without telling the client, and the port closes.
  const auto port = port_;
  end_listener();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!routing.is_finished() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(routing.is_finished());
  {
    std::lock_guard lock(capture_->mu);
    EXPECT_FALSE(capture_->running);
  }
  EXPECT_EQ(with_state([](DaemonState& s) { return s.topology.active_machine; }),
            core::kLocalMachine);
  // Taken over rather than connected to: a connection would wake a
  // forgotten accept and so end it.
  asio::io_context io;
  std::error_code taken = asio::error::address_in_use;
  for (int i = 0; i < 500 && taken; ++i) {
    tcp::acceptor again(io);
    again.open(tcp::v4());
    again.set_option(tcp::acceptor::reuse_address(true));
    again.bind({asio::ip::address_v4::any(), port}, taken);
    if (!taken) again.listen(1, taken);
    if (taken) std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(taken) << "the port is still held: " << taken.message();
}

INSTANTIATE_TEST_SUITE_P(Endings, ServerRoleEndTest,
                         ::testing::Values(RoleEnding{"StopSignal", false},
                                           RoleEnding{"AbortedTask", true}),
                         [](const ::testing::TestParamInfo<RoleEnding>& info) {
                           return info.param.name;
                         });

TEST_F(ServerRoleTest, WithoutCaptureTheServerStillServesItsClients) {
  start_listener();
  EXPECT_TRUE(log_.wait_for(
      "Failed to create input capture: Platform error: no display - running without input "
      "forwarding"));
  EXPECT_FALSE(with_state([](DaemonState& s) { return s.input_task.has_value(); }));
  auto c = registered("beta");
  EXPECT_TRUE(log_.has("New connection from: " + c.address()));
  EXPECT_TRUE(wait_ring("Incoming TCP connection from " + c.address()));
}

TEST_F(ServerRoleTest, AFailedBindEndsTheListenerBeforeItChangesAnything) {
  asio::io_context io;
  tcp::acceptor held(io, {asio::ip::address_v4::any(), 0});
  const auto port = held.local_endpoint().port();
  ServerListenerStart start{RoleContext{state_, events_, snapshot_}, port, stop_.subscribe(),
                            role_.subscribe()};
  auto ended = rt_.block_on(run_server_listener(std::move(start)));
  EXPECT_FALSE(ended);
  EXPECT_FALSE(log_.has("Server listening on port"));
  EXPECT_FALSE(with_state([](DaemonState& s) { return s.listening_port.has_value(); }));
}

TEST_F(ServerRoleTest, AServerStartedByRequestOnAHeldPortGivesTheRoleUpAgain) {
  asio::io_context io;
  tcp::acceptor held(io, {asio::ip::address_v4::any(), 0});
  const auto port = held.local_endpoint().port();
  Roles roles{RoleContext{state_, events_, snapshot_}, built_role_bodies(),
              std::make_shared<runtime::TaskSet>(rt_.executor())};
  ASSERT_TRUE(rt_.block_on(start_server_role(roles, port, RoleOrigin::kRequest)));
  EXPECT_TRUE(wait_ring("Server error: "));
  with_state([](DaemonState& s) {
    EXPECT_FALSE(s.is_server);
    EXPECT_TRUE(s.is_idle);
    EXPECT_FALSE(s.listening_port || s.server_stop || s.role_sender);
    return 0;
  });
  roles.tasks->abort_all();
  rt_.block_on(roles.tasks->join_all());
}

// The role requests as the control endpoint carries them out.
TEST_F(ServerRoleTest, StartAndStopRequestsDriveTheListener) {
  control::HandlerContext context;
  context.state = state_;
  context.events = events_;
  context.snapshot = snapshot_;
  context.tasks = std::make_shared<runtime::TaskSet>(rt_.executor());
  const auto handle = [&](ipc::messages::IpcRequest r) {
    return rt_.block_on(control::handle_ipc_request(std::move(r), context));
  };
  const auto message = [](const ipc::messages::IpcResponse& r) {
    if (const auto* ok = std::get_if<ipc::messages::response::Ok>(&r)) {
      return "ok " + ok->message.value_or("");
    }
    if (const auto* e = std::get_if<ipc::messages::response::Error>(&r))
      return "error " + e->message;
    return std::string("other");
  };
  namespace req = ipc::messages::request;

  // Port 0: the state shows the port that was bound.
  EXPECT_EQ(message(handle(req::StartServer{0})), "ok Server started on port 0");
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    port_ = with_state([](DaemonState& s) { return s.listening_port.value_or(0); });
    if (port_ != 0) break;
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_NE(port_, 0);
  EXPECT_EQ(message(handle(req::StartServer{0})),
            "ok Server already running on port " + std::to_string(port_));

  // A client whose connection lingers after the stop does not keep the
  // port from a start at once.
  auto lingering = registered("beta");
  EXPECT_EQ(message(handle(req::StopServer{})), "ok Server stopped (idle mode)");
  {
    asio::io_context io;
    tcp::socket probe(io);
    std::error_code refused;
    probe.connect({asio::ip::address_v4::loopback(), port_}, refused);
    EXPECT_TRUE(refused) << "the port is closed once the reply is given";
  }
  EXPECT_EQ(message(handle(req::StartServer{port_})),
            "ok Server started on port " + std::to_string(port_));
  EXPECT_EQ(message(handle(req::StopServer{})), "ok Server stopped (idle mode)");
  context.tasks->abort_all();
  rt_.block_on(context.tasks->join_all());
}

}  // namespace
}  // namespace velkaro::daemon::service
