// The client's role requests, with stand-ins for the server listener and
// the reconnect loop, so that each request meets a role in a known state.
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "async_test.hpp"
#include "daemon/control/request_handler.hpp"
#include "daemon/control/role_start.hpp"
#include "daemon/service/reconnect_loop.hpp"
#include "daemon/service/roles.hpp"
#include "daemon/settings/settings_saver.hpp"
#include "daemon/status.hpp"
#include "ipc/messages/ipc_message.hpp"
#include "private_network.hpp"
#include "runtime/select.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::control {
namespace {

namespace msg = ipc::messages;
namespace req = ipc::messages::request;
namespace res = ipc::messages::response;
namespace ev = ipc::messages::event;
namespace rec = ipc::records;
using ipc::messages::IpcEvent;

const auto* const kPrivateNetwork = velkaro::testing::add_private_network();

// Serves until its stop signal.
asio::awaitable<Result<void>> listen_until_stopped(service::ServerListenerStart start) {
  auto stopped = runtime::on_changed(start.stop);
  co_await runtime::select(runtime::SelectOrder::kFixed, stopped);
  co_return Result<void>{};
}

// Takes the connection as an attempt does and keeps it until aborted.
asio::awaitable<void> stay_connected(service::ReconnectStart start) {
  {
    auto guard = co_await start.context.state->write();
    guard->connected_server = service::connected_server_record(start.host, start.port);
    guard->client_sender = runtime::broadcast_channel<core::protocol::Message>(64);
    guard->is_idle = false;
  }
  asio::steady_timer never(co_await asio::this_coro::executor,
                           asio::steady_timer::time_point::max());
  co_await never.async_wait(asio::use_awaitable);
}

// Lets go of a key when it goes.
struct HeldKey {
  std::function<void()> release;
  ~HeldKey() { release(); }
};

// A session with the input here and a key held, which `release` lets go
// of as the session unwinds.

asio::awaitable<void> hold_a_key_and_stay(service::ReconnectStart start,
                                          std::function<void()> release) {
  HeldKey held{std::move(release)};
  {
    auto guard = co_await start.context.state->write();
    guard->input_here = true;
  }
  co_await stay_connected(std::move(start));
}

class ClientRoleRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    auto made = new_daemon_state("alpha");
    ASSERT_TRUE(made);
    context_.state = share_state(std::move(*made));
    context_.events = events_;
    context_.snapshot = std::make_shared<runtime::RwLock<rec::DaemonStatus>>();
    context_.role_bodies.server_listener = listen_until_stopped;
    context_.role_bodies.reconnect_loop = stay_connected;
    context_.tasks = std::make_shared<runtime::TaskSet>(io_.get_executor());
  }
  void TearDown() override {
    context_.tasks->abort_all();
    velkaro::testing::drain(io_);
    settings::flush_settings_saves();  // before the folder goes
  }

  msg::IpcResponse handle(msg::IpcRequest request) {
    auto reply =
        velkaro::testing::run_to_end(io_, handle_ipc_request(std::move(request), context_));
    velkaro::testing::drain(io_);  // lets a started task take its first steps
    return reply;
  }
  template <typename F>
  auto with_state(F f) {
    return velkaro::testing::run_to_end(
        io_, [](SharedState s, F f) -> asio::awaitable<decltype(f(std::declval<DaemonState&>()))> {
          auto guard = co_await s->write();
          co_return f(*guard);
        }(context_.state, std::move(f)));
  }
  std::vector<IpcEvent> role_events() {
    std::vector<IpcEvent> out;
    while (auto e = heard_.try_receive()) {
      if (!std::holds_alternative<ev::DaemonLog>(*e)) out.push_back(std::move(*e));
    }
    return out;
  }
  settings::Role saved_role() {
    settings::flush_settings_saves();
    return settings::load_daemon_settings_from(config_.path() / "velkaro" / "daemon.json").role;
  }

  velkaro::testing::TempDir config_;
  asio::io_context io_;
  EventSender events_ = runtime::broadcast_channel<IpcEvent>(256);
  runtime::BroadcastReceiver<IpcEvent> heard_ = events_.subscribe();
  HandlerContext context_;
};

msg::IpcResponse ok(std::string text) { return res::Ok{std::move(text)}; }

TEST_F(ClientRoleRequestsTest, ConnectDisconnectStopAndResumeTakeUpAndGiveUpTheClientRole) {
  EXPECT_EQ(handle(req::Connect{"desk:24900"}), ok("Connecting to desk:24900"));
  EXPECT_EQ(saved_role(), settings::Role{settings::RoleClient{"desk:24900"}});
  with_state([](DaemonState& s) {
    EXPECT_FALSE(s.is_idle);
    EXPECT_TRUE(s.client_task);
    EXPECT_TRUE(s.connected_server);
    return 0;
  });
  role_events();

  // A new server ends the connection to the old one first.
  EXPECT_EQ(handle(req::Connect{"other:24900"}), ok("Connecting to other:24900"));
  auto events = role_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(
      events[0],
      (IpcEvent{ev::DisconnectedFromServer{"server-desk-24900", "Connecting to new server"}}));

  EXPECT_EQ(handle(req::Disconnect{"server-other-24900"}), ok("Disconnected from server other"));
  EXPECT_EQ(role_events(), (std::vector<IpcEvent>{ev::DisconnectedFromServer{
                               "server-other-24900", "User requested disconnect"}}));
  EXPECT_TRUE(settings::is_idle_role(saved_role()));
  with_state([](DaemonState& s) {
    EXPECT_TRUE(s.is_idle);
    EXPECT_FALSE(s.client_task || s.client_sender || s.connected_server);
    return 0;
  });

  // Resume takes the last role up again; stop gives it up.
  EXPECT_EQ(handle(req::Resume{}), ok("Connecting to other:24900"));
  EXPECT_EQ(handle(req::Stop{}), ok("Disconnected from server other"));
  EXPECT_EQ(handle(req::Stop{}), ok("Neither a server nor a client"));
}

TEST_F(ClientRoleRequestsTest, ALoopBetweenAttemptsIsStoppedWithoutAServerToName) {
  context_.role_bodies.reconnect_loop = service::built_role_bodies().reconnect_loop;
  // Nothing listens on this port: the loop waits between attempts.
  EXPECT_EQ(handle(req::Connect{"127.0.0.1:25999"}), ok("Connecting to 127.0.0.1:25999"));
  for (int i = 0; i < 200; ++i) {
    io_.run_for(std::chrono::milliseconds(5));
    if (with_state([](DaemonState& s) {
          return !s.connected_server && !s.log.empty() &&
                 s.log.back().message.starts_with("Reconnecting");
        }))
      break;
  }
  EXPECT_EQ(handle(req::Stop{}), ok("Stopped reconnecting"));
  with_state([](DaemonState& s) {
    EXPECT_TRUE(s.is_idle);
    EXPECT_FALSE(s.client_task);
    return 0;
  });
}

TEST_F(ClientRoleRequestsTest, ConnectingWhileServingLeavesTheServerAlone) {
  EXPECT_EQ(handle(req::StartServer{25001}), ok("Server started on port 25001"));
  auto server_rx = with_state([](DaemonState& s) { return s.role_sender->subscribe(); });
  with_state([](DaemonState& s) {
    s.connected_peers.push_back(rec::ConnectedPeer{"peer-client", "c", "", {}, true, "", "", true});
    return 0;
  });

  EXPECT_EQ(handle(req::Connect{"desk:24900"}), ok("Connecting to desk:24900"));
  with_state([](DaemonState& s) {
    // The session registers its server beside the server role's clients.
    s.connected_peers.push_back(
        rec::ConnectedPeer{"peer-desk", "desk", "", {}, true, "", "", true});
    s.client_peer_id = "peer-desk";
    EXPECT_TRUE(s.is_server);
    EXPECT_FALSE(s.is_idle);
    EXPECT_TRUE(s.client_sender);
    return 0;
  });
  EXPECT_FALSE(server_rx.sender_gone());

  EXPECT_EQ(handle(req::Disconnect{"server-desk-24900"}), ok("Disconnected from server desk"));
  with_state([](DaemonState& s) {
    EXPECT_TRUE(s.is_server);
    EXPECT_FALSE(s.is_idle);
    EXPECT_FALSE(s.client_sender);
    EXPECT_EQ(s.connected_peers.size(), 1u);
    EXPECT_TRUE(s.connected_peers.empty() || s.connected_peers[0].id == "peer-client");
    return 0;
  });
  EXPECT_FALSE(server_rx.sender_gone());
}

TEST_F(ClientRoleRequestsTest, StoppingTheServerLeavesARunningClientRoleNotIdle) {
  EXPECT_EQ(handle(req::StartServer{25001}), ok("Server started on port 25001"));
  EXPECT_EQ(handle(req::Connect{"desk:24900"}), ok("Connecting to desk:24900"));
  EXPECT_EQ(handle(req::StopServer{}), ok("Server stopped (idle mode)"));
  with_state([](DaemonState& s) {
    EXPECT_FALSE(s.is_server);
    EXPECT_FALSE(s.is_idle);
    EXPECT_TRUE(s.client_task && s.client_sender);
    return 0;
  });
  EXPECT_EQ(handle(req::Stop{}), ok("Disconnected from server desk"));
  EXPECT_TRUE(with_state([](DaemonState& s) { return s.is_idle; }));
}

// A session with the input here is aborted by a connection to another
// server, a disconnect, or a server started instead: it lets go of what it held as it unwinds, and
// only then does the desktop program hear, once, that the input left, and then that the server is
// gone.
TEST_F(ClientRoleRequestsTest, EndingASessionWithTheInputHereSaysOnceThatItLeftAfterTheRelease) {
  auto order = std::make_shared<std::vector<std::string>>();
  auto heard = std::make_shared<runtime::BroadcastReceiver<IpcEvent>>(events_.subscribe());
  auto note_events = [order, heard] {
    while (auto e = heard->try_receive()) {
      if (auto* moved = std::get_if<ev::InputTransferChanged>(&*e)) {
        order->push_back(moved->transferred ? "input here" : "input left");
      } else if (auto* gone = std::get_if<ev::DisconnectedFromServer>(&*e)) {
        order->push_back("server gone: " + gone->reason);
      }
    }
  };
  context_.role_bodies.reconnect_loop = [order, note_events](service::ReconnectStart start) {
    return hold_a_key_and_stay(std::move(start), [order, note_events] {
      note_events();
      order->push_back("released");
    });
  };
  struct Case {
    msg::IpcRequest request;
    msg::IpcResponse reply;
    std::string reason;
  };
  const std::vector<Case> cases{
      {req::Connect{"other:24900"}, ok("Connecting to other:24900"), "Connecting to new server"},
      {req::Disconnect{"server-desk-24900"}, ok("Disconnected from server desk"),
       "User requested disconnect"},
      {req::StartServer{25001}, ok("Server started on port 25001"), "Starting a server instead"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(handle(req::Connect{"desk:24900"}), ok("Connecting to desk:24900"));
    EXPECT_TRUE(with_state([](DaemonState& s) { return s.input_here; }));
    note_events();
    order->clear();

    EXPECT_EQ(handle(c.request), c.reply);
    note_events();
    EXPECT_EQ(*order,
              (std::vector<std::string>{"released", "input left", "server gone: " + c.reason}));
    const bool transferred =
        velkaro::testing::run_to_end(io_, [](StatusSnapshot snapshot) -> asio::awaitable<bool> {
          auto status = co_await snapshot->read();
          co_return status->input_transferred;
        }(context_.snapshot));
    EXPECT_FALSE(transferred);
  }
}

// The one connection of `--connect`, with the input here and a key held,
// which `release` lets go of as it unwinds. Left alone it ends only once its
// role channel has closed and its server has answered its goodbye, which
// this one never does: a session's own end takes its time.
asio::awaitable<Result<void>> hold_a_key_until_closed(service::ClientStart start,
                                                      std::function<void()> release) {
  HeldKey held{std::move(release)};
  {
    auto guard = co_await start.context.state->write();
    guard->connected_server = service::connected_server_record(start.host, start.port);
    guard->is_idle = false;
    guard->input_here = true;
  }
  for (;;) {
    auto got = co_await start.role_messages.receive();
    if (!got && got.error().is_closed()) break;
  }
  asio::steady_timer goodbye(co_await asio::this_coro::executor,
                             asio::steady_timer::time_point::max());
  co_await goodbye.async_wait(asio::use_awaitable);
  co_return Result<void>{};
}

// A disconnect of the command line's connection waits, as for the reconnect
// loop's, until the session has let go of what it held, before it says
// that the input left; the daemon goes on without the role.
TEST_F(ClientRoleRequestsTest,
       ADisconnectOfTheCommandLinesConnectionSaysThatTheInputLeftAfterTheRelease) {
  auto order = std::make_shared<std::vector<std::string>>();
  auto heard = std::make_shared<runtime::BroadcastReceiver<IpcEvent>>(events_.subscribe());
  auto note_events = [order, heard] {
    while (auto e = heard->try_receive()) {
      if (auto* moved = std::get_if<ev::InputTransferChanged>(&*e)) {
        order->push_back(moved->transferred ? "input here" : "input left");
      } else if (auto* gone = std::get_if<ev::DisconnectedFromServer>(&*e)) {
        order->push_back("server gone: " + gone->reason);
      }
    }
  };
  context_.role_bodies.client_round = [order, note_events](service::ClientStart start) {
    return hold_a_key_until_closed(std::move(start), [order, note_events] {
      note_events();
      order->push_back("released");
    });
  };
  auto ended = std::make_shared<std::optional<Result<void>>>();
  asio::co_spawn(
      io_,
      [](service::Roles roles,
         std::shared_ptr<std::optional<Result<void>>> ended) -> asio::awaitable<void> {
        std::string host = "desk";
        *ended = co_await service::start_client_role(roles, std::move(host), 24900,
                                                     service::RoleOrigin::kCommandLine);
      }(roles_of(context_), ended),
      asio::detached);
  velkaro::testing::drain(io_);
  EXPECT_TRUE(with_state([](DaemonState& s) { return s.input_here; }));

  EXPECT_EQ(handle(req::Disconnect{"server-desk-24900"}), ok("Disconnected from server desk"));
  note_events();
  EXPECT_EQ(*order, (std::vector<std::string>{"released", "input left",
                                              "server gone: User requested disconnect"}));
  ASSERT_TRUE(ended->has_value());
  EXPECT_TRUE(ended->value());
  EXPECT_TRUE(with_state([](DaemonState& s) { return s.is_idle && !s.client_task; }));
}

}  // namespace
}  // namespace velkaro::daemon::control
