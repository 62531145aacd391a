// The layout commands and the input and sharing commands against a scripted
// daemon that logs every request: the cache rule of the layout, the setter
// steps, capture with its event before the answer, the shortcuts' second
// request, and the two commands that answer without a daemon.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_fixture.hpp"

namespace velkaro::ui::commands {
namespace {

using testing::FakeDaemon;

std::string layout_answer(std::string name, int x) {
  return R"({"kind":"response","type":"topology","machines":[{"id":"local","name":")" + name +
         R"(","isLocal":true,"status":"connected","inputEnabled":true,"monitors":[{"id":"local-mon-0","name":"S","machineId":"local","x":)" +
         std::to_string(x) +
         R"(,"y":0,"width":1920,"height":1080,"scale":1.0}]}],"connections":[]})";
}
std::string layout_result(std::string name, int x) {
  return R"({"machines":[{"id":"local","name":")" + name +
         R"(","status":"connected","isLocal":true,"inputEnabled":true,"monitors":[{"id":"local-mon-0","machineId":"local","name":"S","width":1920,"height":1080,"x":)" +
         std::to_string(x) + R"(,"y":0,"scale":1.0}]}],"connections":[]})";
}

std::string status_with(bool input_enabled, std::string shortcuts) {
  return std::string(
             R"({"kind":"response","type":"status","isRunning":true,"isServer":false,"isIdle":true,)"
             R"("machineName":"N","listeningPort":null,"autoAcceptConnections":false,"inputEnabled":)") +
         (input_enabled ? "true" : "false") +
         R"(,"copyLimitMb":100,"connectedPeers":[],"pendingRequests":[],"discoveredServers":[],"localMonitors":[])" +
         shortcuts + "}";
}

FakeDaemon::Script answer_all(std::string line) {
  return [line](const FakeDaemon::Line&) { return FakeDaemon::Reply::send({line}); };
}

using LayoutCommands = CommandFixture;
using SharingCommands = CommandFixture;

TEST_F(LayoutCommands, ASuccessReplacesTheCacheAndAFailureLeavesIt) {
  daemon_.set_script(answer_all(layout_answer("hotel", 0)));
  EXPECT_EQ(reply("sync_with_daemon"), R"({"ok":)" + layout_result("hotel", 0) + "}");
  EXPECT_EQ(reply("get_topology"), R"({"ok":)" + layout_result("hotel", 0) + "}");
  daemon_.set_script(
      answer_all(R"({"kind":"response","type":"error","message":"Machine not found"})"));
  EXPECT_EQ(reply("move_machine", R"({"machineId":"nope","dx":0,"dy":0})"),
            R"({"error":"Machine not found"})");
  daemon_.set_script(answer_all(FakeDaemon::kOk));
  EXPECT_EQ(reply("load_topology"),
            R"({"error":"The background service gave an unexpected answer."})");
  EXPECT_EQ(reply("get_topology"), R"({"ok":)" + layout_result("hotel", 0) + "}");
  // update_monitor_position answers null and the cache follows the daemon.
  daemon_.set_script(answer_all(layout_answer("hotel", 40)));
  EXPECT_EQ(reply("update_monitor_position", R"({"monitorId":"local-mon-0","x":40,"y":-3})"),
            R"({"ok":null})");
  EXPECT_EQ(reply("get_topology"), R"({"ok":)" + layout_result("hotel", 40) + "}");
  EXPECT_EQ(
      requests(),
      (std::vector<std::string>{
          R"({"kind":"request","type":"getTopology"})",
          R"({"kind":"request","type":"moveMachine","machine_id":"nope","dx":0,"dy":0})",
          R"({"kind":"request","type":"loadTopology"})",
          R"({"kind":"request","type":"updateMonitorPosition","monitor_id":"local-mon-0","x":40,"y":-3})"}));
}

TEST_F(LayoutCommands, EachCommandSendsItsRequestWithTheValuesUnchanged) {
  daemon_.set_script(
      answer_all(R"({"kind":"response","type":"topology","machines":[],"connections":[]})"));
  struct Case {
    std::string name, args, sent;
  };
  const std::vector<Case> cases = {
      {"add_connection",
       R"({"fromMonitor":"a","fromEdge":"middle","toMonitor":"b","toEdge":"left"})",
       R"({"kind":"request","type":"addConnection","from_monitor":"a","from_edge":"middle","to_monitor":"b","to_edge":"left"})"},
      {"remove_connection", R"({"fromMonitor":"a","fromEdge":"top"})",
       R"({"kind":"request","type":"removeConnection","from_monitor":"a","from_edge":"top"})"},
      {"forget_machine", R"({"machineId":"machine-1"})",
       R"({"kind":"request","type":"forgetMachine","machine_id":"machine-1"})"},
      {"remove_monitor", R"({"monitorId":"m"})",
       R"({"kind":"request","type":"removeMonitor","monitor_id":"m"})"},
      {"refresh_monitors", "{}", R"({"kind":"request","type":"refreshMonitors"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reply(c.name, c.args), R"({"ok":{"machines":[],"connections":[]}})") << c.name;
    EXPECT_EQ(requests().back(), c.sent);
  }
  // Only refresh_monitors runs the start check.
  EXPECT_EQ(process_.starts.size(), 1u);
  // A layout without machines empties the cache.
  EXPECT_EQ(reply("get_topology"), R"({"ok":{"machines":[],"connections":[]}})");
  // A bad argument sends nothing.
  const auto before = requests().size();
  EXPECT_EQ(reply("move_machine", R"({"machineId":"m","dx":1.5,"dy":0})")
                .rfind(R"({"error":"invalid args `dx` for command `move_machine`)", 0),
            0u);
  EXPECT_EQ(requests().size(), before);
}

TEST_F(LayoutCommands, SaveTopologyAnswersNullAndKeepsTheCache) {
  daemon_.set_script(answer_all(layout_answer("hotel", 0)));
  ASSERT_EQ(reply("sync_with_daemon").rfind(R"({"ok":)", 0), 0u);
  daemon_.set_script(answer_all(R"({"kind":"response","type":"ok","message":"Topology saved"})"));
  EXPECT_EQ(reply("save_topology"), R"({"ok":null})");
  daemon_.set_script(answer_all(R"({"kind":"response","type":"error","message":"disk full"})"));
  EXPECT_EQ(reply("save_topology"), R"({"error":"disk full"})");
  daemon_.set_script(answer_all(layout_answer("x", 1)));
  EXPECT_EQ(reply("save_topology"),
            R"({"error":"The background service gave an unexpected answer."})");
  EXPECT_EQ(reply("get_topology"), R"({"ok":)" + layout_result("hotel", 0) + "}");
}

TEST_F(SharingCommands, WithoutADaemonAllButTwoFail) {
  daemon_.stop_listening();
  struct Case {
    std::string name, args;
  };
  const std::vector<Case> failing = {
      {"sync_with_daemon", "{}"},
      {"move_machine", R"({"machineId":"m","dx":1,"dy":0})"},
      {"save_topology", "{}"},
      {"toggle_capture", "{}"},
      {"set_clipboard_sharing", R"({"enabled":true})"},
      {"set_file_sharing", R"({"enabled":true})"},
      {"set_copy_limit", R"({"mb":256})"},
      {"set_pointer_apps", R"({"apps":[]})"},
      {"set_shortcuts",
       R"({"back":{"key":13,"modifiers":["ctrl"],"label":""},"keep":{"key":14,"modifiers":[],"label":""}})"},
      {"get_running_apps", "{}"},
  };
  for (const auto& c : failing) {
    EXPECT_EQ(reply(c.name, c.args), R"({"error":"The background service isn't running."})")
        << c.name;
  }
  EXPECT_EQ(reply("get_capture_state"), R"({"ok":false})");
  EXPECT_EQ(reply("get_finder_extension"),
            R"({"ok":{"available":false,"enabled":false,"error":null}})");
  EXPECT_TRUE(shell_.lines().empty());
  EXPECT_TRUE(process_.starts.empty());
}

TEST_F(SharingCommands, ToggleCaptureAnnouncesTheNewStateBeforeItAnswers) {
  daemon_.set_script(answer_all(status_with(true, "")));
  auto outcome = call("toggle_capture");
  ASSERT_TRUE(outcome);
  // The event was recorded before the answer reached the test.
  EXPECT_EQ(shell_.lines(), std::vector<std::string>{"emit capture-status true"});
  EXPECT_EQ(reply_envelope(*outcome), R"({"ok":true})");
  EXPECT_TRUE(state_.capture_enabled.load());
  // Failures keep the stored state and announce nothing.
  daemon_.set_script(answer_all(FakeDaemon::kOk));
  EXPECT_EQ(reply("toggle_capture"),
            R"({"error":"The background service gave an unexpected answer."})");
  // A status that cannot be had falls back on the stored state.
  daemon_.set_script(answer_all(R"({"kind":"response","type":"error","message":"busy"})"));
  EXPECT_EQ(reply("get_capture_state"), R"({"ok":true})");
  daemon_.set_script(answer_all(status_with(false, "")));
  EXPECT_EQ(reply("get_capture_state"), R"({"ok":false})");
  EXPECT_FALSE(state_.capture_enabled.load());
  EXPECT_EQ(shell_.lines().size(), 1u);
}

TEST_F(SharingCommands, SettersSendTheirValuesAndAnswerNull) {
  struct Case {
    std::string name, args, sent;
  };
  const std::vector<Case> cases = {
      {"set_clipboard_sharing", R"({"enabled":false})",
       R"({"kind":"request","type":"setClipboardSharing","enabled":false})"},
      {"set_file_sharing", R"({"enabled":true})",
       R"({"kind":"request","type":"setFileSharing","enabled":true})"},
      {"set_image_files", R"({"enabled":true})",
       R"({"kind":"request","type":"setImageFiles","enabled":true})"},
      {"set_keep_network_awake", R"({"enabled":false})",
       R"({"kind":"request","type":"setKeepNetworkAwake","enabled":false})"},
      {"set_copy_limit", R"({"mb":1024})", R"({"kind":"request","type":"setCopyLimit","mb":1024})"},
      {"set_pointer_apps", R"({"apps":[]})",
       R"({"kind":"request","type":"setPointerApps","apps":[]})"},
  };
  daemon_.set_script(answer_all(R"({"kind":"response","type":"ok","message":"saved"})"));
  for (const auto& c : cases) {
    EXPECT_EQ(reply(c.name, c.args), R"({"ok":null})") << c.name;
    EXPECT_EQ(requests().back(), c.sent);
  }
  daemon_.set_script(answer_all(
      R"({"kind":"response","type":"error","message":"The largest copy has to be at least 1 MB"})"));
  EXPECT_EQ(reply("set_copy_limit", R"({"mb":0})"),
            R"({"error":"The largest copy has to be at least 1 MB"})");
  EXPECT_EQ(requests().back(), R"({"kind":"request","type":"setCopyLimit","mb":0})");
  // A negative limit never reaches the daemon.
  const auto before = requests().size();
  EXPECT_NE(reply("set_copy_limit", R"({"mb":-1})").find("invalid args `mb`"), std::string::npos);
  EXPECT_EQ(requests().size(), before);
}

TEST_F(SharingCommands, SetShortcutsAnswersTheLabelsOfTheStatusThatFollows) {
  const std::string labelled =
      R"(,"shortcuts":{"back":{"key":13,"modifiers":["ctrl"],"label":"Ctrl+Enter"},"keep":{"key":14,"modifiers":[],"label":"Backspace"}})";
  daemon_.set_script([&](const FakeDaemon::Line& line) {
    if (line.text.find("getStatus") != std::string::npos)
      return FakeDaemon::Reply::send({status_with(false, labelled)});
    return FakeDaemon::Reply::send({FakeDaemon::kOk});
  });
  const std::string args =
      R"({"back":{"key":13,"modifiers":["ctrl"],"label":""},"keep":{"key":14,"modifiers":[],"label":""}})";
  EXPECT_EQ(
      reply("set_shortcuts", args),
      R"({"ok":{"back":{"key":13,"modifiers":["ctrl"],"label":"Ctrl+Enter"},"keep":{"key":14,"modifiers":[],"label":"Backspace"}}})");
  EXPECT_EQ(
      requests(),
      (std::vector<std::string>{
          R"({"kind":"request","type":"setShortcuts","back":{"key":13,"modifiers":["ctrl"],"label":""},"keep":{"key":14,"modifiers":[],"label":""}})",
          R"({"kind":"request","type":"getStatus"})"}));
  // A shortcut written as a bare list is refused before anything is sent.
  EXPECT_NE(reply("set_shortcuts", R"({"back":[13],"keep":[14,[]]})").find("invalid args `back`"),
            std::string::npos);
  EXPECT_EQ(requests().size(), 2u);
  // A status without shortcuts answers null.
  daemon_.set_script([&](const FakeDaemon::Line& line) {
    if (line.text.find("getStatus") != std::string::npos)
      return FakeDaemon::Reply::send({status_with(false, "")});
    return FakeDaemon::Reply::send({FakeDaemon::kOk});
  });
  EXPECT_EQ(reply("set_shortcuts", args), R"({"ok":null})");
}

TEST_F(SharingCommands, RunningAppsPassInTheDaemonsOrder) {
  daemon_.set_script(answer_all(
      R"({"kind":"response","type":"apps","apps":[{"id":"/z","name":"Z"},{"id":"/a","name":"A"}]})"));
  EXPECT_EQ(reply("get_running_apps"), R"({"ok":[{"id":"/z","name":"Z"},{"id":"/a","name":"A"}]})");
  daemon_.set_script(answer_all(R"({"kind":"response","type":"apps","apps":[]})"));
  EXPECT_EQ(reply("get_running_apps"), R"({"ok":[]})");
}

}  // namespace
}  // namespace velkaro::ui::commands
