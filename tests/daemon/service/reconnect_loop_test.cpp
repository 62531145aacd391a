#include "daemon/service/reconnect_loop.hpp"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "ipc/messages/ipc_event.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_set.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::service {
namespace {

namespace ev = ipc::messages::event;
using namespace std::chrono_literals;

TEST(ServerIdentifierTest, ReplacesOnlyTheDotsOfTheHost) {
  EXPECT_EQ(server_identifier("192.168.1.20", 24900), "server-192-168-1-20-24900");
  EXPECT_EQ(server_identifier("desk.local", 24900), "server-desk-local-24900");
  EXPECT_EQ(server_identifier("fe80::1", 24900), "server-fe80::1-24900");
}

// One scripted attempt: how long the session runs and how it ends.
struct Attempt {
  std::chrono::seconds lasts{0};
  enum { kFails, kEnds, kKeyChanged } end = kFails;
};

// The loop on a runtime of four threads with a driven clock; each session
// is a stand-in that follows the script.
class ReconnectLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    auto made = new_daemon_state("alpha");
    ASSERT_TRUE(made);
    context_.state = share_state(std::move(*made));
  }
  void TearDown() override {
    if (task_) task_->abort();
  }

  void start(std::deque<Attempt> script) {
    script_ = std::move(script);
    ReconnectHooks hooks;
    hooks.clock = &clock_;
    hooks.session = [this](ClientSessionStart s) { return fake_session(std::move(s)); };
    task_ = runtime::spawn_task(
        rt_.executor(), reconnect_loop(ReconnectStart{context_, "desk.local", 24900}, hooks),
        "reconnect loop");
  }

  // Stands in for a session; a coroutine of its own, since g++ 12 mishandles
  // the by-value parameters of coroutine lambdas.
  asio::awaitable<ClientSessionResult> fake_session(ClientSessionStart s) {
    Attempt next;
    {
      std::lock_guard lock(mu_);
      next = script_.empty() ? Attempt{} : script_.front();
      if (!script_.empty()) script_.pop_front();
      ++attempts_;
    }
    EXPECT_EQ(s.host, "desk.local");
    clock_.advance(next.lasts);
    if (next.end == Attempt::kEnds) co_return ClientSessionResult{};
    const bool changed = next.end == Attempt::kKeyChanged;
    co_return std::unexpected(ClientSessionError{
        Error(changed ? "the server presents a different key than before" : "Connection refused"),
        changed});
  }

  template <typename F>
  auto with_state(F f) {
    return rt_.block_on(
        [](SharedState s, F f) -> asio::awaitable<decltype(f(std::declval<DaemonState&>()))> {
          auto guard = co_await s->write();
          co_return f(*guard);
        }(context_.state, std::move(f)));
  }
  std::vector<std::string> ring() {
    return with_state([](DaemonState& s) {
      std::vector<std::string> out;
      for (const auto& e : s.log) out.push_back(e.level + " " + e.source + " " + e.message);
      return out;
    });
  }
  // Waits until the loop sleeps, then gives the wait it announced.
  std::optional<std::string> next_wait() {
    for (int i = 0; i < 2000 && clock_.sleepers() == 0; ++i) {
      if (task_->is_finished()) return std::nullopt;
      std::this_thread::sleep_for(1ms);
    }
    if (clock_.sleepers() == 0) return std::nullopt;
    auto entries = ring();
    return entries.empty() ? std::nullopt : std::optional(entries.back());
  }
  // Runs the loop through `waits` sleeps and gives the announced waits.
  std::vector<int> delays(std::size_t waits) {
    std::vector<int> out;
    for (std::size_t i = 0; i < waits; ++i) {
      auto entry = next_wait();
      if (!entry) break;
      const std::string prefix = "info Network Reconnecting to desk.local:24900 in ";
      EXPECT_EQ(entry->rfind(prefix, 0), 0u) << *entry;
      const int seconds = std::atoi(entry->c_str() + prefix.size());
      out.push_back(seconds);
      clock_.advance(std::chrono::seconds(seconds));
      for (int k = 0; k < 2000 && clock_.sleepers() != 0; ++k) std::this_thread::sleep_for(1ms);
    }
    return out;
  }

  velkaro::testing::TempDir config_;
  runtime::Runtime rt_{4};
  runtime::ManualClock clock_;
  RoleContext context_{nullptr, runtime::broadcast_channel<ipc::messages::IpcEvent>(512),
                       std::make_shared<runtime::RwLock<ipc::records::DaemonStatus>>()};
  runtime::BroadcastReceiver<ipc::messages::IpcEvent> events_ = context_.events.subscribe();
  std::optional<runtime::TaskHandle> task_;
  std::mutex mu_;
  std::deque<Attempt> script_;
  int attempts_ = 0;
};

TEST_F(ReconnectLoopTest, WaitsLongerAfterEveryFailureUpTo30Seconds) {
  start({});
  EXPECT_EQ(delays(7), (std::vector<int>{1, 2, 4, 8, 16, 30, 30}));
  // Let the attempt after the last wait fail and the loop sleep again, so
  // that no attempt is half way when the events are counted.
  ASSERT_TRUE(next_wait());
  // Every attempt announced its start, and every failure its end, its line
  // in the log and its entry.
  int started = 0;
  int failed = 0;
  while (auto e = events_.try_receive()) {
    if (auto* c = std::get_if<ev::ConnectedToServer>(&*e)) {
      ++started;
      EXPECT_EQ(c->server, (ipc::records::DiscoveredServer{"server-desk-local-24900", "desk.local",
                                                           "desk.local", 24900}));
    }
    if (auto* d = std::get_if<ev::DisconnectedFromServer>(&*e)) {
      ++failed;
      EXPECT_EQ(d->server_id, "server-desk-local-24900");
      EXPECT_EQ(d->reason, "Connection failed: Connection refused");
    }
  }
  EXPECT_GE(started, 7);
  EXPECT_EQ(started, failed);
  const auto entries = ring();
  EXPECT_NE(std::find(entries.begin(), entries.end(),
                      "error Network Connection to desk.local:24900 failed: Connection refused"),
            entries.end());
  // While it waits, the daemon is not idle and names no server.
  with_state([](DaemonState& s) {
    EXPECT_FALSE(s.is_idle);
    EXPECT_FALSE(s.connected_server);
    EXPECT_FALSE(s.client_sender);
    return 0;
  });
}

TEST_F(ReconnectLoopTest, OnlyASessionOfMoreThan30SecondsStartsTheWaitsOver) {
  struct Case {
    const char* name;
    std::deque<Attempt> script;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"31 s", {{0s}, {0s}, {31s}, {0s}}, {1, 2, 1, 2}},
      {"exactly 30 s", {{0s}, {0s}, {30s}, {0s}}, {1, 2, 4, 8}},
      {"31 s ending well", {{0s}, {31s, Attempt::kEnds}, {0s}}, {1, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.script);
    EXPECT_EQ(delays(c.expected.size()), c.expected);
    task_->abort();
    rt_.block_on(task_->join());
    with_state([](DaemonState& s) {
      s.log.clear();
      return 0;
    });
  }
}

TEST_F(ReconnectLoopTest, AChangedServerKeyEndsTheLoopIdleWithoutAnotherAttempt) {
  start({{0s, Attempt::kKeyChanged}});
  rt_.block_on(task_->join());
  EXPECT_EQ(attempts_, 1);
  with_state([](DaemonState& s) {
    EXPECT_TRUE(s.is_idle);
    EXPECT_FALSE(s.connected_server);
    EXPECT_FALSE(s.client_sender);
    return 0;
  });
  for (const auto& entry : ring()) EXPECT_EQ(entry.find("Reconnecting"), std::string::npos);
  bool shown_idle = rt_.block_on([](StatusSnapshot s) -> asio::awaitable<bool> {
    auto guard = co_await s->read();
    co_return guard->is_idle && !guard->connected_server;
  }(context_.snapshot));
  EXPECT_TRUE(shown_idle);
}

}  // namespace
}  // namespace velkaro::daemon::service
