#include "daemon/service/roles.hpp"

#include <cstdlib>
#include <thread>

#include <asio/this_coro.hpp>

#include <gtest/gtest.h>

#include "log_lines.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::service {
namespace {

namespace rec = ipc::records;
using namespace std::chrono_literals;

// A daemon state in a temporary configuration folder, with its roles on a
// runtime of four threads, as the daemon runs them.
class RolesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    auto made = new_daemon_state("alpha");
    ASSERT_TRUE(made);
    roles_.context.state = share_state(std::move(*made));
    roles_.tasks = std::make_shared<runtime::TaskSet>(rt_.executor());
  }
  void TearDown() override {
    roles_.tasks->abort_all();
    rt_.block_on(roles_.tasks->join_all());
  }

  template <typename F>
  auto with_state(F f) {
    return rt_.block_on(
        [](SharedState s, F f) -> asio::awaitable<decltype(f(std::declval<DaemonState&>()))> {
          auto guard = co_await s->write();
          co_return f(*guard);
        }(roles_.context.state, std::move(f)));
  }
  Result<void> start_server(std::uint16_t port) {
    return rt_.block_on(start_server_role(roles_, port, RoleOrigin::kRequest));
  }
  void stop_server() {
    auto stop = with_state([](DaemonState& s) { return stop_role(s, RoleKind::kServer); });
    rt_.block_on(stop.finish());
  }
  runtime::TaskHandle server_task() {
    return with_state([](DaemonState& s) { return s.server_task.value_or(runtime::TaskHandle{}); });
  }
  std::vector<std::string> ring() {
    return with_state([](DaemonState& s) {
      std::vector<std::string> out;
      for (const auto& e : s.log) out.push_back(e.level + " " + e.source + " " + e.message);
      return out;
    });
  }

  velkaro::testing::TempDir config_;
  velkaro::testing::LogLines log_;
  runtime::Runtime rt_{4};
  Roles roles_{RoleContext{nullptr, runtime::broadcast_channel<ipc::messages::IpcEvent>(100),
                           std::make_shared<runtime::RwLock<rec::DaemonStatus>>()},
               RoleBodies{}, nullptr};
};

TEST_F(RolesTest, WithoutTheirBodiesTheRolesRefuseByRequestAndChangeNothing) {
  auto server = start_server(24950);
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error().text(), kServerRoleMissing);
  auto client = rt_.block_on(start_client_role(roles_, "desk", 24900, RoleOrigin::kRequest));
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().text(), kClientRoleMissing);
  with_state([](DaemonState& s) {
    EXPECT_FALSE(s.is_server);
    EXPECT_TRUE(s.is_idle);
    EXPECT_FALSE(s.server_task || s.client_task || s.role_sender || s.server_stop);
    EXPECT_TRUE(settings::is_idle_role(s.settings.role));
    return 0;
  });
}

TEST_F(RolesTest, FromTheCommandLineARoleWithoutItsBodyFailsAfterShowingTheRole) {
  auto served = rt_.block_on(start_server_role(roles_, 24951, RoleOrigin::kCommandLine));
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().text(), kNotAvailable);
  EXPECT_TRUE(log_.has("Starting in server mode on port 24951"));
  auto status = rt_.block_on([](StatusSnapshot s) -> asio::awaitable<rec::DaemonStatus> {
    auto guard = co_await s->read();
    co_return *guard;
  }(roles_.context.snapshot));
  EXPECT_TRUE(status.is_server);
  with_state([](DaemonState& s) {
    EXPECT_TRUE(s.server_stop && s.role_sender);
    EXPECT_FALSE(s.server_task) << "a command-line server has no task to wait for";
    EXPECT_TRUE(settings::is_idle_role(s.settings.role)) << "the command line's role is not saved";
    return 0;
  });

  auto round = rt_.block_on(start_client_role(roles_, "desk", 7, RoleOrigin::kCommandLine));
  ASSERT_FALSE(round);
  EXPECT_EQ(round.error().text(), kNotAvailable);
  EXPECT_TRUE(log_.has("Connecting to server at desk:7"));
}

TEST_F(RolesTest, AServerStartedByRequestRunsUntilItsStopSignalAndIsSaved) {
  std::atomic<int> ran{0};
  roles_.bodies.server_listener = [&](ServerListenerStart start) -> asio::awaitable<Result<void>> {
    ++ran;
    while (!start.stop.borrow()) {
      if (!co_await start.stop.changed()) break;
    }
    co_return Result<void>{};
  };
  ASSERT_TRUE(start_server(24952));
  auto task = server_task();
  ASSERT_TRUE(task);
  with_state([](DaemonState& s) {
    EXPECT_TRUE(s.is_server);
    EXPECT_FALSE(s.is_idle);
    EXPECT_EQ(s.listening_port, 24952);
    EXPECT_TRUE(s.server_stop && s.role_sender);
    EXPECT_EQ(s.settings.role, settings::Role{settings::RoleServer{24952}});
    return 0;
  });
  stop_server();
  EXPECT_TRUE(task.is_finished());
  EXPECT_FALSE(task.was_aborted());
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(log_.has("Server task did not stop within timeout"));
}

TEST_F(RolesTest, AServerTaskThatIgnoresItsStopIsAbortedAfterTwoSeconds) {
  roles_.bodies.server_listener = [](ServerListenerStart) -> asio::awaitable<Result<void>> {
    co_await runtime::system_clock().sleep_for(1h);
    co_return Result<void>{};
  };
  ASSERT_TRUE(start_server(24953));
  auto task = server_task();
  stop_server();
  EXPECT_TRUE(log_.has("Server task did not stop within timeout"));
  rt_.block_on(task.join());
  EXPECT_TRUE(task.was_aborted());
}

TEST_F(RolesTest, AnInputRoutingTaskStillRunningAfterTheTwoSecondsIsAbortedToo) {
  for (const bool server_ends : {true, false}) {
    SCOPED_TRACE(server_ends ? "the server task ends" : "the server task hangs too");
    roles_.bodies.server_listener =
        [server_ends](ServerListenerStart start) -> asio::awaitable<Result<void>> {
      auto sleeper = []() -> asio::awaitable<void> {
        co_await runtime::system_clock().sleep_for(1h);
      };
      auto routing = runtime::spawn_task(co_await asio::this_coro::executor, sleeper(), "routing");
      {
        auto guard = co_await start.context.state->write();
        guard->input_task = routing;
      }
      if (!server_ends) co_await runtime::system_clock().sleep_for(1h);
      while (!start.stop.borrow()) {
        if (!co_await start.stop.changed()) break;
      }
      co_return Result<void>{};
    };
    ASSERT_TRUE(start_server(server_ends ? 24954 : 24955));
    runtime::TaskHandle routing;
    for (int i = 0; i < 1000 && !routing; ++i) {
      routing =
          with_state([](DaemonState& s) { return s.input_task.value_or(runtime::TaskHandle{}); });
      if (!routing) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(routing);
    stop_server();
    rt_.block_on(routing.join());
    EXPECT_TRUE(routing.was_aborted());
    EXPECT_EQ(log_.has("Server task did not stop within timeout"), !server_ends);
    EXPECT_FALSE(with_state([](DaemonState& s) { return s.input_task.has_value(); }));
  }
}

TEST_F(RolesTest, AFailingServerTaskGivesTheRoleUpButKeepsItSaved) {
  roles_.bodies.server_listener = [](ServerListenerStart) -> asio::awaitable<Result<void>> {
    co_return fail("Address already in use");
  };
  ASSERT_TRUE(start_server(24954));
  rt_.block_on(server_task().join());
  ASSERT_TRUE(log_.wait_for("Server error: Address already in use"));
  // The ring entry follows the state's change.
  for (int i = 0; i < 500 && ring().empty(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(ring(),
            (std::vector<std::string>{"error Server Server error: Address already in use"}));
  with_state([](DaemonState& s) {
    EXPECT_FALSE(s.is_server);
    EXPECT_TRUE(s.is_idle);
    EXPECT_FALSE(s.listening_port || s.server_stop || s.role_sender);
    EXPECT_EQ(s.settings.role, settings::Role{settings::RoleServer{24954}});
    return 0;
  });
}

TEST_F(RolesTest, AClientStartedByRequestIsAbortedWhenTheClientSideEnds) {
  std::atomic<int> loops{0};
  roles_.bodies.reconnect_loop = [&](ReconnectStart start) -> asio::awaitable<void> {
    EXPECT_EQ(start.host, "desk");
    EXPECT_EQ(start.port, 24900);
    ++loops;
    co_await runtime::system_clock().sleep_for(1h);
  };
  ASSERT_TRUE(rt_.block_on(start_client_role(roles_, "desk", 24900, RoleOrigin::kRequest)));
  auto first = with_state([](DaemonState& s) { return *s.client_task; });
  // A second start replaces the first loop.
  ASSERT_TRUE(rt_.block_on(start_client_role(roles_, "desk", 24900, RoleOrigin::kRequest)));
  rt_.block_on(first.join());
  EXPECT_TRUE(first.was_aborted());
  auto second = with_state([](DaemonState& s) {
    auto task = *s.client_task;
    (void)clear_role_state(s);
    EXPECT_FALSE(s.client_task);
    EXPECT_TRUE(s.is_idle);
    return task;
  });
  rt_.block_on(second.join());
  EXPECT_TRUE(second.was_aborted());
  EXPECT_EQ(loops, 2);
}

}  // namespace
}  // namespace velkaro::daemon::service
