// The role, pairing and peer commands against a scripted daemon that logs
// every request: the texts of each answer, the completed peer address, the
// start of the daemon by start_server, and the outer limit of the role
// changes, which empties the shared client.

#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "ui/commands/role_commands.hpp"

namespace velkaro::ui::commands {
namespace {

using testing::FakeDaemon;

constexpr const char* kRoleStatus =
    R"({"kind":"response","type":"status","isRunning":true,"isServer":false,"isIdle":true,)"
    R"("machineName":"N","listeningPort":null,"autoAcceptConnections":false,"inputEnabled":true,)"
    R"("copyLimitMb":100,"connectedPeers":[],)"
    R"("pendingRequests":[{"id":"r1","address":"10.0.0.3","machineName":"lap","timestamp":18446744073709551615,"monitors":[],"code":"123456","legacyCode":false,"key":"kk","encryption":"tls"}],)"
    R"("discoveredServers":[{"id":"s1","name":"S","address":"10.0.0.2","port":24900}],)"
    R"("localMonitors":[]})";

FakeDaemon::Script answer_every(std::string line) {
  return [line](const FakeDaemon::Line&) { return FakeDaemon::Reply::send({line}); };
}

class RoleCommands : public CommandFixture {
 protected:
  RoleCommands() {
    context_.refresh_tray_status = [this] { ++tray_refreshes_; };
  }
  // Lets go of the shared client, as a missed answer does.
  void drop_client() {
    runtime_.block_on([](ClientSlot& slot) -> asio::awaitable<void> {
      auto holder = slot.holder();
      auto held = co_await holder->lock();
      held->reset();
    }(state_.client_slot));
  }
  int tray_refreshes_ = 0;
};

TEST_F(RoleCommands, AnOkWithoutMessageGivesEachDefaultText) {
  struct Case {
    std::string name, args, sent, shown;
  };
  const std::vector<Case> cases = {
      {"start_server", R"({"port":24900})",
       R"({"kind":"request","type":"startServer","port":24900})", "Server started on port 24900"},
      {"stop_server", "{}", R"({"kind":"request","type":"stopServer"})", "Server stopped"},
      {"start_discovery", "{}", R"({"kind":"request","type":"startDiscovery"})",
       "Discovery started"},
      {"connect_to_peer", R"({"address":"192.168.1.20"})",
       R"({"kind":"request","type":"connect","address":"192.168.1.20:24900"})",
       "Connecting to 192.168.1.20:24900"},
      {"connect_to_peer", R"({"address":"[fe80::1]:5"})",
       R"({"kind":"request","type":"connect","address":"[fe80::1]:5"})",
       "Connecting to [fe80::1]:5"},
      {"connect_to_peer", R"({"address":"fe80::1"})",
       R"({"kind":"request","type":"connect","address":"fe80::1"})", "Connecting to fe80::1"},
      {"connect_to_peer", R"({"address":""})",
       R"({"kind":"request","type":"connect","address":":24900"})", "Connecting to :24900"},
      {"disconnect_peer", R"({"machineId":"m1"})",
       R"({"kind":"request","type":"disconnect","peer_id":"m1"})", "Disconnected from m1"},
      {"disconnect_peer", R"({"machineId":""})",
       R"({"kind":"request","type":"disconnect","peer_id":""})", "Disconnected from "},
      {"accept_connection", R"({"requestId":"r1"})",
       R"({"kind":"request","type":"acceptConnection","request_id":"r1"})", "Connection accepted"},
      {"reject_connection", R"({"requestId":"r1"})",
       R"({"kind":"request","type":"rejectConnection","request_id":"r1"})", "Connection rejected"},
      {"set_auto_accept", R"({"enabled":true})",
       R"({"kind":"request","type":"setAutoAccept","enabled":true})", "Auto-accept enabled"},
      {"set_auto_accept", R"({"enabled":false})",
       R"({"kind":"request","type":"setAutoAccept","enabled":false})", "Auto-accept disabled"},
      {"trust_server_key", R"({"host":"10.0.0.2"})",
       R"({"kind":"request","type":"trustServerKey","host":"10.0.0.2"})",
       "The new key of 10.0.0.2 is trusted"},
  };
  for (const auto& c : cases) {
    const auto before = requests().size();
    EXPECT_EQ(reply(c.name, c.args), R"({"ok":")" + c.shown + R"("})") << c.name << c.args;
    const auto sent = requests();
    ASSERT_EQ(sent.size(), before + 1) << c.name;
    EXPECT_EQ(sent.back(), c.sent);
  }
  // Only the server's start and stop refresh the tray, and a connected
  // daemon is not started again.
  EXPECT_EQ(tray_refreshes_, 2);
  EXPECT_TRUE(process_.starts.empty());
}

TEST_F(RoleCommands, TheDaemonsOwnTextsAndUnexpectedAnswers) {
  daemon_.set_script(answer_every(
      R"json({"kind":"response","type":"ok","message":"Server stopped (idle mode)"})json"));
  EXPECT_EQ(reply("stop_server"), R"json({"ok":"Server stopped (idle mode)"})json");
  EXPECT_EQ(reply("set_auto_accept", R"({"enabled":false})"),
            R"json({"ok":"Server stopped (idle mode)"})json");
  daemon_.set_script(
      answer_every(R"({"kind":"response","type":"error","message":"Already running"})"));
  EXPECT_EQ(reply("start_server", R"({"port":24900})"), R"({"error":"Already running"})");
  daemon_.set_script(answer_every(R"({"kind":"response","type":"pong"})"));
  EXPECT_EQ(reply("connect_to_peer", R"({"address":"h"})"),
            R"({"error":"The background service gave an unexpected answer."})");
  daemon_.set_script(answer_every(kRoleStatus));
  EXPECT_EQ(reply("stop_server"),
            R"({"error":"The background service gave an unexpected answer."})");
  // Only the ok answer started a refresh.
  EXPECT_EQ(tray_refreshes_, 1);
}

TEST_F(RoleCommands, ListsComeFromTheStatusAndFailRatherThanAnswerEmpty) {
  daemon_.set_script(answer_every(kRoleStatus));
  EXPECT_EQ(reply("get_discovered_servers"),
            R"({"ok":[{"id":"s1","name":"S","address":"10.0.0.2","port":24900}]})");
  EXPECT_EQ(
      reply("get_pending_requests"),
      R"({"ok":[{"id":"r1","address":"10.0.0.3","machineName":"lap","timestamp":18446744073709551615}]})");
  drop_client();
  daemon_.stop_listening();
  EXPECT_EQ(reply("get_discovered_servers"),
            R"({"error":"The background service isn't running."})");
  EXPECT_EQ(reply("get_pending_requests"), R"({"error":"The background service isn't running."})");
}

TEST_F(RoleCommands, WithoutADaemonOnlyStartServerStartsOne) {
  daemon_.stop_listening();
  for (const auto& [name, args] :
       std::vector<std::pair<std::string, std::string>>{{"stop_server", "{}"},
                                                        {"connect_to_peer", R"({"address":"h"})"},
                                                        {"start_discovery", "{}"}}) {
    EXPECT_EQ(reply(name, args), R"({"error":"The background service isn't running."})") << name;
  }
  EXPECT_TRUE(process_.starts.empty());
  // The start check passes but nothing answers yet.
  EXPECT_EQ(reply("start_server", R"({"port":24900})"),
            R"({"error":"Daemon is not reachable after startup"})");
  ASSERT_EQ(process_.starts.size(), 1u);
  EXPECT_TRUE(process_.starts[0].empty());
  process_.start_failure = "Failed to start the background service: no program";
  EXPECT_EQ(reply("start_server", R"({"port":24900})"),
            R"({"error":"Failed to start the background service: no program"})");
  EXPECT_EQ(tray_refreshes_, 0);
  EXPECT_TRUE(requests().empty());
}

TEST_F(RoleCommands, ASilentDaemonGivesNoAnswerAndTheNextCallConnectsAnew) {
  daemon_.set_script([](const FakeDaemon::Line&) { return FakeDaemon::Reply::silent(); });
  auto outcome = std::async(std::launch::async,
                            [this] { return reply("disconnect_peer", R"({"machineId":"m"})"); });
  ASSERT_TRUE(daemon_.wait_for_lines(2));
  while (outcome.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    if (clock_.sleepers() > 0) clock_.advance(std::chrono::milliseconds(1500));
  }
  EXPECT_EQ(outcome.get(), R"({"error":"The background service didn't answer."})");
  daemon_.set_script(answer_every(FakeDaemon::kOk));
  EXPECT_EQ(reply("trust_server_key", R"({"host":"h"})"),
            R"({"ok":"The new key of h is trusted"})");
  EXPECT_EQ(daemon_.accepted(), 2u);
}

// The outer limit of the role changes, seen with an exchange limit longer
// than it: the command then fails with its own text, drops the client, and
// the next command connects anew.
TEST_F(RoleCommands, TheOuterLimitOfTheRoleChangesEmptiesTheHolder) {
  struct Case {
    std::string name, args, text;
  };
  const std::vector<Case> cases = {
      {"start_server", R"({"port":24900})", "Timed out starting server: deadline has elapsed"},
      {"stop_server", "{}", "Timed out stopping server: deadline has elapsed"},
      {"start_discovery", "{}", "Timed out starting discovery: deadline has elapsed"},
  };
  ClientOptions slow = options();
  slow.limits.exchange = std::chrono::seconds(60);
  app::AppState state(app::DaemonLifecycleMode::kShutdownWithApp, slow);
  CommandContext context{state, shell_, *updates_, runtime_.executor(), process_, nullptr};
  std::size_t lines_seen = 0;
  for (const auto& c : cases) {
    daemon_.set_script([](const FakeDaemon::Line&) { return FakeDaemon::Reply::silent(); });
    auto promise = std::make_shared<std::promise<CommandOutcome>>();
    auto answered = promise->get_future();
    auto args = ipc::json::parse_json(c.args);
    ASSERT_TRUE(args);
    CommandCall call{c.name, std::move(*args), ReplyPath([promise](CommandOutcome outcome) {
                       promise->set_value(std::move(outcome));
                     })};
    ASSERT_TRUE(dispatch_command(context, call));
    // Connect (auth) and the request arrive before the clock moves.
    lines_seen += 2;
    ASSERT_TRUE(daemon_.wait_for_lines(lines_seen));
    while (answered.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      if (clock_.sleepers() >= 2) clock_.advance(std::chrono::seconds(5));
    }
    EXPECT_EQ(reply_envelope(answered.get()), R"({"error":")" + c.text + R"("})");
    auto holder = state.client_slot.holder();
    auto held = holder->try_lock();
    ASSERT_TRUE(held);
    EXPECT_FALSE((*held)->has_value()) << c.name;
  }
  EXPECT_EQ(daemon_.accepted(), 3u);
  EXPECT_TRUE(process_.starts.empty());
  runtime_.block_on([](ClientSlot& slot) -> asio::awaitable<void> {
    auto holder = slot.holder();
    auto held = co_await holder->lock();
    held->reset();
  }(state.client_slot));
}

TEST_F(RoleCommands, TwoCommandsAtOnceNeverInterleave) {
  // The first request is answered only when the test says; the second
  // must not go out before that answer.
  daemon_.set_script([](const FakeDaemon::Line& line) {
    if (line.text.find("acceptConnection") != std::string::npos) return FakeDaemon::Reply::silent();
    return FakeDaemon::Reply::send({R"({"kind":"response","type":"ok","message":"second"})"});
  });
  auto first = std::async(std::launch::async,
                          [this] { return reply("accept_connection", R"({"requestId":"a"})"); });
  ASSERT_TRUE(daemon_.wait_for_lines(2));
  auto second = std::async(std::launch::async,
                           [this] { return reply("reject_connection", R"({"requestId":"b"})"); });
  // Room for a second request that went out too early to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(daemon_.lines().size(), 2u);
  daemon_.push(R"({"kind":"response","type":"ok","message":"first"})");
  EXPECT_EQ(first.get(), R"({"ok":"first"})");
  EXPECT_EQ(second.get(), R"({"ok":"second"})");
  EXPECT_EQ(requests(), (std::vector<std::string>{
                            R"({"kind":"request","type":"acceptConnection","request_id":"a"})",
                            R"({"kind":"request","type":"rejectConnection","request_id":"b"})"}));
}

}  // namespace
}  // namespace velkaro::ui::commands
