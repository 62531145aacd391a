// Client sessions against `peer-harness script` as the server, over real
// TLS on the loopback of a network of the test's own.
#include "daemon/service/client_session.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <asio/post.hpp>

#include "daemon/network/frame_io.hpp"
#include "daemon/security/identity.hpp"
#include "harness_process.hpp"
#include "log_lines.hpp"
#include "private_network.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_set.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::service {
namespace {

namespace proto = core::protocol;
namespace rec = ipc::records;
using namespace std::chrono_literals;
using velkaro::testing::HarnessProcess;

const auto* const kPrivateNetwork = velkaro::testing::add_private_network();

std::string hex_of(const proto::Message& m) {
  std::string out;
  for (auto b : proto::encode_message(m)) out += fmt::format("{:02X}", b);
  return out;
}

// Notes what it is asked to inject, in order: "m{dx}" for a move, "d{usage}"
// and "u{usage}" for keys.
class NotingInjector final : public core::platform::InputInjector {
 public:
  explicit NotingInjector(std::shared_ptr<std::vector<std::string>> noted,
                          std::shared_ptr<std::mutex> mu)
      : noted_(std::move(noted)), mu_(std::move(mu)) {}
  Result<void> inject(const core::InputEvent& e) override {
    if (const auto* d = std::get_if<core::KeyDown>(&e)) note("d" + std::to_string(*d->usage));
    if (const auto* u = std::get_if<core::KeyUp>(&e)) note("u" + std::to_string(*u->usage));
    return {};
  }
  Result<void> move_by(std::int32_t dx, std::int32_t) override {
    note("m" + std::to_string(dx));
    return {};
  }
  Result<void> move_relative(std::int32_t dx, std::int32_t dy) override { return move_by(dx, dy); }
  Result<void> set_cursor_position(std::int32_t, std::int32_t) override { return {}; }
  Result<core::platform::Point> cursor_position() override { return core::platform::Point{}; }
  Result<void> set_cursor_visible(bool) override { return {}; }
  bool pointer_held() override { return false; }

 private:
  void note(std::string what) {
    std::lock_guard lock(*mu_);
    noted_->push_back(std::move(what));
  }
  std::shared_ptr<std::vector<std::string>> noted_;
  std::shared_ptr<std::mutex> mu_;
};

class ClientSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    auto made = new_daemon_state("alpha");
    ASSERT_TRUE(made);
    auto identity = security::load_or_create_identity_in(home_.path() / "key", "alpha");
    ASSERT_TRUE(identity);
    made->identity = *identity;
    state_ = share_state(std::move(*made));
  }
  void TearDown() override {
    if (task_) {
      task_->abort();
      rt_.block_on(task_->join());
    }
  }

  // A session of its own on the runtime; `ended()` gives its result.
  void start(std::string host, std::uint16_t port) {
    result_.reset();
    role_ = runtime::broadcast_channel<proto::Message>(64);
    ClientSessionStart start{std::move(host), port, state_, events_, snapshot_, role_.subscribe()};
    if (noting_) {
      start.make_injector = [noted = noted_, mu = noted_mu_] {
        return Result<input::ClientInjector>(
            input::ClientInjector(std::make_unique<NotingInjector>(noted, mu)));
      };
    } else {
      start.make_injector = [] { return Result<input::ClientInjector>(fail("no display here")); };
    }
    task_ = runtime::spawn_task(rt_.executor(), run(std::move(start)), "client session");
  }
  asio::awaitable<void> run(ClientSessionStart start) {
    auto r = co_await client_session(std::move(start));
    std::lock_guard lock(mu_);
    result_ = std::move(r);
  }
  std::optional<ClientSessionResult> ended(std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mu_);
        if (result_) return result_;
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  template <typename F>
  auto with_state(F f) {
    return rt_.block_on(
        [](SharedState s, F f) -> asio::awaitable<decltype(f(std::declval<DaemonState&>()))> {
          auto guard = co_await s->write();
          co_return f(*guard);
        }(state_, std::move(f)));
  }
  template <typename P>
  bool wait_state(P p, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (with_state(p)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  std::vector<std::string> ring() {
    return with_state([](DaemonState& s) {
      std::vector<std::string> out;
      for (const auto& e : s.log) out.push_back(e.level + " " + e.source + " " + e.message);
      return out;
    });
  }
  std::size_t ring_count(const std::string& part) {
    std::size_t n = 0;
    for (const auto& e : ring()) n += e.find(part) != std::string::npos;
    return n;
  }
  bool welcomed() {
    return wait_state([](DaemonState& s) { return !s.connected_peers.empty(); });
  }
  // Connects to `harness`, which then hands this client the input.
  bool connected_with_input(HarnessProcess& harness) {
    start("127.0.0.1", harness.port());
    if (!welcomed()) return false;
    harness.command("here 10 20");
    return wait_state([](DaemonState& s) { return s.input_here; });
  }

  std::vector<std::string> noted() {
    std::lock_guard lock(*noted_mu_);
    return *noted_;
  }

  bool noting_ = false;
  std::shared_ptr<std::vector<std::string>> noted_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::mutex> noted_mu_ = std::make_shared<std::mutex>();
  velkaro::testing::TempDir home_;
  velkaro::testing::LogLines log_;
  // As the daemon runs it: the link on a thread of its own.
  runtime::Runtime rt_{4, runtime::InputPath::kOwnThread};
  SharedState state_;
  EventSender events_ = runtime::broadcast_channel<ipc::messages::IpcEvent>(512);
  StatusSnapshot snapshot_ = std::make_shared<runtime::RwLock<rec::DaemonStatus>>();
  runtime::BroadcastSender<proto::Message> role_;
  std::optional<runtime::TaskHandle> task_;
  std::mutex mu_;
  std::optional<ClientSessionResult> result_;
};

TEST_F(ClientSessionTest, PairsPinsTheKeyAndTakesTheServersInputUntilItsGoodbye) {
  HarnessProcess harness(home_.path() / "h");
  const auto port = harness.port();
  start("127.0.0.1", port);
  ASSERT_TRUE(welcomed());
  const std::string code = harness.value_of("CODE");
  const std::string fingerprint = harness.value_of("FINGERPRINT");
  ASSERT_TRUE(harness.wait_for("RECV InputEnabled(InputEnabledMessage { enabled: true })"));
  with_state([&](DaemonState& s) {
    EXPECT_EQ(s.shown_pairing_code, code);
    EXPECT_FALSE(s.shown_code_legacy);
    EXPECT_FALSE(s.awaiting_approval);
    EXPECT_EQ(s.settings.known_servers["127.0.0.1"], fingerprint);
    EXPECT_EQ(s.connected_peers.size(), 1u);
    const auto& peer = s.connected_peers.at(0);
    EXPECT_EQ(peer.id, "peer-127-0-0-1-" + std::to_string(port));
    EXPECT_EQ(peer.name, "desk");
    EXPECT_EQ(peer.code, code);
    EXPECT_EQ(peer.monitors.size(), 1u);
    if (!peer.monitors.empty()) {
      EXPECT_EQ(peer.monitors[0].id, peer.id + "-mon-1");
    }
    return 0;
  });
  EXPECT_EQ(ring_count("Pairing with 127.0.0.1: the code is " + code +
                       ", and the server shows the same code"),
            1u);

  harness.command("here 10 20");
  EXPECT_TRUE(wait_state([](DaemonState& s) { return s.input_here; }));
  // Messages for the server from the rest of the daemon go out.
  role_.send(proto::NoticeMessage{"from", "daemon"});
  EXPECT_TRUE(harness.wait_for("RECV Notice"));
  const proto::Message key = core::InputEvent{core::KeyDown{0x1e, 4}};
  harness.command("send " + hex_of(key));
  harness.command("send " + hex_of(core::InputEvent{core::KeyUp{0x1e, 4}}));
  harness.command("send " + hex_of(proto::Goodbye{}));
  auto r = ended();
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_EQ(ring_count("warn Network Disconnected from server after 2 input events"), 1u);
  with_state([](DaemonState& s) {
    EXPECT_TRUE(s.connected_peers.empty());
    EXPECT_FALSE(s.input_here);
    return 0;
  });

  // The next session to the same server: no pairing entry, one peer.
  start("127.0.0.1", port);
  ASSERT_TRUE(welcomed());
  EXPECT_EQ(ring_count("Pairing with"), 1u);
  EXPECT_EQ(with_state([](DaemonState& s) { return s.connected_peers.size(); }), 1u);
}

TEST_F(ClientSessionTest, InjectsAThousandMovesAndKeysInTheOrderTheyCame) {
  noting_ = true;
  HarnessProcess harness(home_.path() / "h");
  ASSERT_TRUE(connected_with_input(harness));
  // Bursts of frames in one write and frames one by one, so that some are
  // handled by the reader and some wait in the queue behind a busy loop.
  std::vector<std::string> want;
  std::string burst;
  for (int i = 0; i < 1000; ++i) {
    proto::Message m = core::MouseMoveEvent{i + 1, 0, 0};
    std::string noted = "m" + std::to_string(i + 1);
    if (i % 3 == 1) {
      const std::uint16_t usage = 4 + static_cast<std::uint16_t>(i % 20);
      if (i % 2 == 0) {
        m = core::InputEvent{core::KeyDown{0, usage}};
        noted = "d" + std::to_string(usage);
      } else {
        m = core::InputEvent{core::KeyUp{0, usage}};
        noted = "u" + std::to_string(usage);
      }
    }
    want.push_back(noted);
    for (auto b : network::frame_bytes(proto::encode_message(m))) burst += fmt::format("{:02X}", b);
    if (i % 100 < 50 || i % 10 == 9) {
      harness.command("raw " + burst);
      burst.clear();
    }
  }
  if (!burst.empty()) harness.command("raw " + burst);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (noted().size() < want.size() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(noted(), want);
  harness.command("send " + hex_of(proto::Goodbye{}));
  auto r = ended();
  ASSERT_TRUE(r);
  EXPECT_EQ(ring_count("warn Network Disconnected from server after 1000 input events"), 1u);
}

TEST_F(ClientSessionTest, AServerWithoutPairingValuesGetsTheLegacyCodeAfterTwoSeconds) {
  HarnessProcess harness(home_.path() / "h", {"--legacy"});
  start("127.0.0.1", harness.port());
  ASSERT_TRUE(wait_state([](DaemonState& s) { return s.shown_pairing_code.has_value(); }));
  const auto shown = with_state([](DaemonState& s) {
    EXPECT_TRUE(s.shown_code_legacy);
    EXPECT_TRUE(s.awaiting_approval);
    return *s.shown_pairing_code;
  });
  EXPECT_EQ(shown, harness.value_of("CODE"));
  ASSERT_TRUE(welcomed());
  EXPECT_EQ(ring_count("and the server shows the same code. The server's release makes it"), 1u);
}

TEST_F(ClientSessionTest, APairingValueOfAnyOtherLengthThan32BytesEndsTheSession) {
  for (const int bytes : {31, 33}) {
    SCOPED_TRACE(bytes);
    HarnessProcess harness(home_.path() / ("h" + std::to_string(bytes)),
                           {"--nonce-bytes", std::to_string(bytes)});
    start("127.0.0.1", harness.port());
    auto r = ended();
    ASSERT_TRUE(r);
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().error.text(),
              "the server sent a pairing value of " + std::to_string(bytes) + " bytes");
    EXPECT_FALSE(r->error().server_key_changed);
    // The harness itself lives through sending it.
    EXPECT_TRUE(harness.wait_for("CLOSED")) << harness.output();
  }
}

TEST_F(ClientSessionTest, AServerWithAnotherKeyThanItsPinGetsNoHello) {
  HarnessProcess harness(home_.path() / "h");
  const auto port = harness.port();
  with_state([](DaemonState& s) {
    s.settings.known_servers["127.0.0.1"] = std::string(64, 'a');
    return 0;
  });
  start("127.0.0.1", port);
  auto r = ended();
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_TRUE(r->error().server_key_changed);
  EXPECT_EQ(r->error().error.text(), "the server presents a different key than before");
  const auto fingerprint = harness.value_of("FINGERPRINT");
  with_state([&](DaemonState& s) {
    EXPECT_EQ(s.server_key_changed, "127.0.0.1");
    EXPECT_EQ(s.server_key_presented, fingerprint);
    EXPECT_EQ(s.settings.known_servers["127.0.0.1"], std::string(64, 'a'));
    EXPECT_TRUE(s.connected_peers.empty());
    return 0;
  });
  EXPECT_EQ(ring_count("error Network The server at 127.0.0.1 presents a different key than "
                       "before. This machine does not connect to it until its new key is trusted."),
            1u);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(harness.output().find("HELLO"), std::string::npos);
}

TEST_F(ClientSessionTest, FindsItsServerByAnIpv6LiteralInBracketsOrFailsToFindAName) {
  HarnessProcess harness(home_.path() / "h");
  start("[::1]", harness.port());
  ASSERT_TRUE(welcomed());
  EXPECT_TRUE(harness.wait_for("HELLO"));
  EXPECT_TRUE(
      with_state([](DaemonState& s) { return s.settings.known_servers.contains("[::1]"); }));
  task_->abort();
  rt_.block_on(task_->join());
  task_.reset();

  start("no-such-machine-here", harness.port());
  auto r = ended();
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_EQ(r->error().error.text(), "No computer named 'no-such-machine-here' was found");
}

// A closed role channel ends the session; a role that took over the fields
// in the meantime (a new connection) keeps them.
TEST_F(ClientSessionTest, AClosedRoleChannelEndsTheSessionAndLeavesTheNewRoleAlone) {
  HarnessProcess harness(home_.path() / "h");
  with_state([](DaemonState& s) {
    s.connected_server = rec::DiscoveredServer{"server-127-0-0-1", "127.0.0.1", "127.0.0.1", 1};
    return 0;
  });
  start("127.0.0.1", harness.port());
  ASSERT_TRUE(welcomed());
  with_state([](DaemonState& s) {
    s.connected_server = rec::DiscoveredServer{"server-other-24900", "other", "other", 24900};
    s.client_sender = runtime::broadcast_channel<proto::Message>(64);
    s.is_idle = false;
    return 0;
  });
  role_.reset();
  auto r = ended();
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_TRUE(log_.has("Client network sender closed"));
  EXPECT_TRUE(harness.wait_for("CLOSED"));
  with_state([](DaemonState& s) {
    EXPECT_TRUE(s.connected_peers.empty());
    EXPECT_EQ(s.connected_server.value_or(rec::DiscoveredServer{}).id, "server-other-24900");
    EXPECT_TRUE(s.client_sender);
    EXPECT_FALSE(s.is_idle);
    return 0;
  });
}

// Frames the loop must refuse end the session (which still ends well);
// frames it cannot decode are skipped.
TEST_F(ClientSessionTest, BoundsFramesAndSkipsWhatItCannotDecode) {
  struct Case {
    std::string raw;
    std::string line;
  };
  const Case cases[] = {{"00000000", "Invalid message length: 0"},
                        {"00100001", "Invalid message length: 1048577"}};
  HarnessProcess harness(home_.path() / "h");
  const auto port = harness.port();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    start("127.0.0.1", port);
    ASSERT_TRUE(welcomed());
    harness.command("raw " + c.raw);
    auto r = ended();
    ASSERT_TRUE(r) << harness.output();
    EXPECT_TRUE(*r);
    EXPECT_TRUE(log_.has(c.line));
  }

  start("127.0.0.1", port);
  ASSERT_TRUE(welcomed());
  // The largest frame is read, found undecodable and skipped.
  harness.command("send " + std::string(2 * 1048576, 'F'));
  harness.command("send 01");
  harness.command("here 1 1");
  EXPECT_TRUE(wait_state([](DaemonState& s) { return s.input_here; }));
  EXPECT_TRUE(log_.has("Failed to decode message"));
  EXPECT_FALSE(ended(0ms));
}

TEST_F(ClientSessionTest, ReportsInputStatusAndLeavesAServerThatStopsAnswering) {
  HarnessProcess harness(home_.path() / "h");
  start("127.0.0.1", harness.port());
  ASSERT_TRUE(welcomed());
  with_state([](DaemonState& s) {
    s.input_enabled = false;
    return 0;
  });
  EXPECT_TRUE(harness.wait_for("RECV InputEnabled(InputEnabledMessage { enabled: false })"));

  harness.command("mute");
  auto r = ended();
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_TRUE(log_.has("desk answered nothing for 2 s, reconnecting"));
  EXPECT_EQ(ring_count("warn Network desk stopped answering"), 1u);
  EXPECT_NE(harness.output().find("RECV Ping"), std::string::npos);
}

// Holds every thread of a runtime in a handler of its own until released
// (or destroyed), as long handlers of other work would.
class EveryThreadHeld {
 public:
  explicit EveryThreadHeld(runtime::Runtime& rt) : threads_(rt.thread_count()) {
    for (unsigned i = 0; i < threads_; ++i) {
      asio::post(rt.executor(), [this] {
        std::unique_lock lock(mu_);
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        ++done_;
        changed_.notify_all();
      });
    }
  }
  ~EveryThreadHeld() {
    release();
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return done_ == threads_; });
  }
  bool all_held(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [this] { return held_ == threads_; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const unsigned threads_;
  std::mutex mu_;
  std::condition_variable changed_;
  unsigned held_ = 0;
  unsigned done_ = 0;
  bool released_ = false;
};

TEST_F(ClientSessionTest, TakesInputAndAnswersPingsWhileEveryOtherThreadIsBusy) {
  noting_ = true;
  HarnessProcess harness(home_.path() / "h");
  ASSERT_TRUE(connected_with_input(harness));
  {
    EveryThreadHeld held(rt_);
    ASSERT_TRUE(held.all_held(20s));
    harness.command("send " + hex_of(core::MouseMoveEvent{7, 0, 0}));
    harness.command("send " + hex_of(proto::Ping{}));
    harness.command("send " + hex_of(core::InputEvent{core::KeyDown{0, 4}}));
    EXPECT_TRUE(harness.wait_for("RECV Pong"));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (noted().size() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(noted(), (std::vector<std::string>{"m7", "d4"}));
  }
  // The threads back, the session goes on as before.
  harness.command("send " + hex_of(core::InputEvent{core::KeyUp{0, 4}}));
  harness.command("send " + hex_of(proto::Goodbye{}));
  auto r = ended();
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_EQ(noted(), (std::vector<std::string>{"m7", "d4", "u4"}));
}

}  // namespace
}  // namespace velkaro::daemon::service
