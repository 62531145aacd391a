// The daemon commands over the shared client against a scripted daemon that
// logs every request, with the daemon child recorded.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "runtime/atomic_file.hpp"

namespace velkaro::ui::commands {
namespace {

using testing::FakeDaemon;

constexpr const char* kStatus =
    R"({"kind":"response","type":"status","isRunning":true,"isServer":false,"isIdle":true,)"
    R"("machineName":"N","listeningPort":null,"autoAcceptConnections":false,"inputEnabled":true,)"
    R"("copyLimitMb":100,"connectedPeers":[],"pendingRequests":[],)"
    R"("discoveredServers":[{"id":"s1","name":"S","address":"10.0.0.2","port":24900}],)"
    R"("localMonitors":[]})";

// Answers each request type with its own line.
FakeDaemon::Script answers(std::string shutdown, std::string get_logs, std::string clear_logs) {
  return [=](const FakeDaemon::Line& line) {
    if (line.text.find("\"shutdown\"") != std::string::npos)
      return FakeDaemon::Reply::send({shutdown});
    if (line.text.find("\"getLogs\"") != std::string::npos)
      return FakeDaemon::Reply::send({get_logs});
    if (line.text.find("\"clearLogs\"") != std::string::npos) {
      return FakeDaemon::Reply::send({clear_logs});
    }
    if (line.text.find("\"getStatus\"") != std::string::npos)
      return FakeDaemon::Reply::send({kStatus});
    return FakeDaemon::Reply::send({FakeDaemon::kOk});
  };
}

using DaemonCommands = CommandFixture;

TEST_F(DaemonCommands, WithoutADaemonFailAtOnceAndKillNothing) {
  daemon_.stop_listening();
  hold_child();
  EXPECT_EQ(reply("get_daemon_status"), R"({"error":"The background service isn't running."})");
  EXPECT_EQ(reply("stop_daemon"),
            R"({"error":"Failed to stop daemon: The background service isn't running."})");
  EXPECT_EQ(reply("is_daemon_running"), R"({"ok":false})");
  EXPECT_EQ(process_.kills, 0);
  EXPECT_TRUE(child_held());
}

TEST_F(DaemonCommands, StopDaemonCountsAnErrorAnswerAndKillsTheHeldChild) {
  daemon_.set_script(answers(R"({"kind":"response","type":"error","message":"no"})", "", ""));
  hold_child();
  EXPECT_EQ(reply("stop_daemon"), R"({"ok":"Daemon stopped"})");
  EXPECT_EQ(process_.kills, 1);
  EXPECT_FALSE(child_held());
  // Without a held child the daemon is asked and nothing is killed.
  EXPECT_EQ(reply("stop_daemon"), R"({"ok":"Daemon stopped"})");
  EXPECT_EQ(process_.kills, 1);
  EXPECT_EQ(requests(), (std::vector<std::string>{R"({"kind":"request","type":"shutdown"})",
                                                  R"({"kind":"request","type":"shutdown"})"}));
}

TEST_F(DaemonCommands, TurnTheDaemonsAnswersIntoTheirResults) {
  daemon_.set_script(answers(FakeDaemon::kOk, kStatus,
                             R"({"kind":"response","type":"ok","message":"cleared 3"})"));
  EXPECT_EQ(reply("get_daemon_logs"),
            R"({"error":"The background service gave an unexpected answer."})");
  EXPECT_EQ(reply("clear_daemon_logs"), R"({"ok":null})");
  auto mode = call("get_daemon_mode");
  ASSERT_TRUE(mode);
  EXPECT_TRUE(mode->ok);
  EXPECT_EQ(mode->json.find("machineName"), std::string::npos);
  EXPECT_NE(mode->json.find(R"("copyLimitMb":100)"), std::string::npos) << mode->json;
  auto status = call("get_daemon_status");
  ASSERT_TRUE(status && status->ok);
  EXPECT_NE(status->json.find(R"("machineName":"N")"), std::string::npos) << status->json;

  daemon_.set_script(answers(FakeDaemon::kOk,
                             R"({"kind":"response","type":"error","message":"logs are off"})",
                             R"({"kind":"response","type":"error","message":"not now"})"));
  EXPECT_EQ(reply("get_daemon_logs"), R"({"error":"logs are off"})");
  EXPECT_EQ(reply("clear_daemon_logs"), R"({"error":"not now"})");
  daemon_.set_script(answers(
      FakeDaemon::kOk,
      R"({"kind":"response","type":"logs","entries":[{"id":"1-a-info-1","timestampMs":1,"level":"info","source":"a","message":"one"},{"id":"2-a-warn-2","timestampMs":2,"level":"warn","source":"a","message":"two"}]})",
      FakeDaemon::kOk));
  auto logs = call("get_daemon_logs");
  ASSERT_TRUE(logs && logs->ok);
  EXPECT_LT(logs->json.find("one"), logs->json.find("two"));
}

TEST_F(DaemonCommands, IsDaemonRunningKeepsALiveClientWithoutTraffic) {
  daemon_.set_script(answers(FakeDaemon::kOk, "", ""));
  ASSERT_EQ(reply("get_daemon_status"), reply("get_daemon_status"));  // connects once
  const auto before = daemon_.lines().size();
  EXPECT_EQ(reply("is_daemon_running"), R"({"ok":true})");
  EXPECT_EQ(daemon_.lines().size(), before);
  EXPECT_EQ(daemon_.accepted(), 1u);
}

TEST_F(DaemonCommands, TwoStatusCallsAtOnceBothGetAnAnswer) {
  daemon_.set_script(answers(FakeDaemon::kOk, "", ""));
  std::vector<std::future<CommandOutcome>> answers_;
  for (int i = 0; i < 2; ++i) {
    auto promise = std::make_shared<std::promise<CommandOutcome>>();
    answers_.push_back(promise->get_future());
    CommandCall c{"get_daemon_status", ipc::json::Value::object({}),
                  ReplyPath([promise](CommandOutcome o) { promise->set_value(std::move(o)); })};
    ASSERT_TRUE(dispatch_command(context_, c));
  }
  for (auto& answer : answers_) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(answer.get().ok);
  }
  EXPECT_EQ(requests().size(), 2u);
}

TEST_F(DaemonCommands, StartDaemonAsksForTheServerRoleAndPassesItsFailureOn) {
  EXPECT_EQ(reply("start_daemon"), R"({"ok":"Daemon is running"})");
  process_.start_failure = "The background service did not start in time";
  EXPECT_EQ(reply("start_daemon"), R"({"error":"The background service did not start in time"})");
  EXPECT_EQ(process_.starts, (std::vector<std::vector<std::string>>{{"--server"}, {"--server"}}));
}

TEST_F(DaemonCommands, LifecycleChangesTheHeldModeAndTheFile) {
  // No child held: nothing is sent.
  EXPECT_EQ(reply("set_daemon_lifecycle", R"({"mode":"runInBackground"})"),
            R"({"ok":"Daemon will continue running in the background"})");
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(reply("get_daemon_lifecycle"), R"({"ok":"runInBackground"})");
  auto file = runtime::read_file(home_.path() / "velkaro" / "ui-settings.json");
  ASSERT_TRUE(file);
  EXPECT_NE(file->find(R"("daemonLifecycle": "runInBackground")"), std::string::npos) << *file;

  // A held child is told to end with the program again.
  hold_child();
  EXPECT_EQ(reply("set_daemon_lifecycle", R"({"mode":"shutdownWithApp"})"),
            R"({"ok":"Daemon will shut down with the app"})");
  EXPECT_EQ(requests(), (std::vector<std::string>{
                            R"({"kind":"request","type":"setExitWithParent","enabled":true})"}));
  EXPECT_EQ(reply("get_daemon_lifecycle"), R"({"ok":"shutdownWithApp"})");
}

TEST_F(DaemonCommands, LifecycleStaysAsItWasWhenTheChildRefuses) {
  daemon_.set_script([](const FakeDaemon::Line&) {
    return FakeDaemon::Reply::send({R"({"kind":"response","type":"error","message":"busy"})"});
  });
  hold_child();
  EXPECT_EQ(reply("set_daemon_lifecycle", R"({"mode":"runInBackground"})"),
            R"({"error":"Failed to update daemon sidecar job: busy"})");
  EXPECT_EQ(state_.daemon_lifecycle.get(), app::DaemonLifecycleMode::kShutdownWithApp);
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "velkaro" / "ui-settings.json"));
}

TEST_F(DaemonCommands, LifecycleKeepsTheHeldModeWhenTheFileCannotBeSaved) {
  // A file where the settings folder should be.
  { std::ofstream(home_.path() / "velkaro") << "x"; }
  auto answer = call("set_daemon_lifecycle", R"({"mode":"runInBackground"})");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok) << answer->json;
  EXPECT_EQ(reply("get_daemon_lifecycle"), R"({"ok":"runInBackground"})");
}

}  // namespace
}  // namespace velkaro::ui::commands
