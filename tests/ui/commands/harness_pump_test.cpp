// ui-harness with its event pump against the real daemon on a private X
// display, in a private network with a home folder of its own: the layout
// commands, the daemon's own refusals, capture with its two events, and an
// event caused by another control client.

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "command_run.hpp"
#include "daemon_child.hpp"
#include "private_network.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

namespace velkaro::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> output_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::ptrdiff_t index_of(const std::vector<std::string>& lines, const std::string& line,
                        std::ptrdiff_t from = 0) {
  for (auto i = from; i < static_cast<std::ptrdiff_t>(lines.size()); ++i) {
    if (lines[i] == line) return i;
  }
  return -1;
}

TEST(HarnessPump, CommandsAndEventsWithTheRealDaemon) {
  if (!enter_private_network()) GTEST_SKIP() << "needs a private network namespace";
  auto display = fakes::XvfbServer::start();
  if (!display) GTEST_SKIP() << "needs Xvfb";
  TempDir home;
  const auto token = home.path() / ".config" / "velkaro" / "ipc.token";
  const pid_t daemon = start_daemon_child({"--name", "hotel"}, home.path(), home.path() / "out.log",
                                          home.path() / "err.log", ChildDisplay::kInherit);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!std::filesystem::exists(token)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline)
        << read_text(home.path() / "out.log") << read_text(home.path() / "err.log");
    std::this_thread::sleep_for(20ms);
  }
  const std::string bin = build_paths::binary_dir();
  const std::string env = "env HOME=" + home.path().string() + " XDG_CONFIG_HOME= VELKARO_LOG= ";
  // The toggle from another client goes out once the harness has answered its
  // own toggle, and the last line once the pump has shown the other client's
  // toggle: each step waits for the output it follows (20 s at most), so a
  // slow start of either program cannot reorder them.
  const std::string out = (home.path() / "harness.out").string();
  const auto wait_for = [&](const std::string& line) {
    return "n=0; until grep -sqxF '" + line + "' " + out +
           "; do n=$((n+1)); [ $n -gt 400 ] && break; sleep 0.05; done; ";
  };
  const std::string script =
      "(printf '%s\\n' 'invoke sync_with_daemon {}' 'invoke get_topology {}' "
      "'invoke move_machine {\"machineId\":\"nope\",\"dx\":1,\"dy\":0}' 'invoke get_topology {}' "
      "'invoke set_copy_limit {\"mb\":0}' 'invoke toggle_capture {}'; " +
      wait_for("reply ok false") +
      "printf '%s\\n' '{\"kind\":\"request\",\"type\":\"toggleInputEnabled\"}' | " + env + bin +
      "/tools/velkaro-ctl/velkaro-ctl > /dev/null; " + wait_for("emit capture-status true") +
      "printf '%s\\n' 'invoke stop_server {}') | " + env + bin +
      "/tools/ui-harness/ui-harness --pump --token-file " + token.string() + " > " + out +
      " 2>&1; status=$?; cat " + out + "; exit $status";
  const auto run = run_command("(" + script + ")");
  ::kill(daemon, SIGTERM);
  wait_child(daemon);
  EXPECT_EQ(run.exit_code, 0);
  const auto lines = output_lines(run.output);
  const std::string layout =
      R"(reply ok {"machines":[{"id":"local","name":"hotel","status":"connected","isLocal":true,)"
      R"("inputEnabled":true,"monitors":[{"id":"local-mon-0","machineId":"local","name":"screen",)"
      R"("width":1280,"height":1024,"x":0,"y":0,"scale":1.0}]}],"connections":[]})";
  std::vector<std::string> replies;
  for (const auto& line : lines) {
    if (line.rfind("reply ", 0) == 0) replies.push_back(line);
  }
  EXPECT_EQ(replies, (std::vector<std::string>{
                         layout, layout, R"(reply err "Machine not found")", layout,
                         R"(reply err "The largest copy has to be at least 1 MB")",
                         "reply ok false", R"json(reply ok "Server stopped (idle mode)")json"}))
      << run.output;
  // The command's own event comes before its answer; the pump then shows the
  // daemon's broadcast of it, and the other client's toggle.
  const auto own = index_of(lines, "emit capture-status false");
  const auto answered = index_of(lines, "reply ok false");
  ASSERT_GE(own, 0) << run.output;
  EXPECT_LT(own, answered);
  EXPECT_GE(index_of(lines, "emit capture-status false", own + 1), 0) << run.output;
  EXPECT_GT(index_of(lines, "emit capture-status true"), answered) << run.output;
  EXPECT_GE(index_of(lines, "tray-refresh"), 0) << run.output;
}

}  // namespace
}  // namespace velkaro::testing
