// The display check against a real X server (Xvfb, started by each test): a
// monitor added with xrandr reaches the layout, the log ring and the desktop
// program once, both inside the daemon's own task and in a running daemon.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "daemon/display_check.hpp"
#include "daemon/topology/local_monitors.hpp"
#include "private_network.hpp"
#include "runtime/runtime.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

namespace velkaro::daemon {
namespace {

using ipc::messages::IpcEvent;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kProgram = velkaro::build_paths::binary_dir() + "/src/daemon/velkaro-daemon";
const std::string kAddMonitor = "xrandr --setmonitor velkaro-right 640/170x1024/270+640+0 none";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool wait_for_text(const fs::path& path, const std::string& needle,
                   std::chrono::seconds limit = 20s) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (slurp(path).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A running daemon holds the control port; a network of its own keeps it
// clear of other tests' daemons. Xvfb, started later, joins it too.
const auto* const kPrivateNetwork = velkaro::testing::add_private_network();

// Every test gets its own home, so that the layout is saved where it looks.
class DisplayCheckX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", home_.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void start_xvfb() {
    server_ = fakes::XvfbServer::start();
    ASSERT_NE(server_, nullptr) << "Xvfb did not start";
  }

  velkaro::testing::TempDir home_;
  fs::path config_ = home_.path() / ".config" / "velkaro";
  std::unique_ptr<fakes::XvfbServer> server_;
};

struct Seen {
  Clock::time_point at;
  IpcEvent event;
};

TEST_F(DisplayCheckX11Test, AnAddedMonitorIsAppliedOnceAfterTwoChecks) {
  start_xvfb();
  auto created = new_daemon_state("desk");
  ASSERT_TRUE(created) << created.error().text();
  ASSERT_TRUE(topology::refresh_local_monitors(*created));
  ASSERT_EQ(created->local_displays.size(), 1u);
  SharedState state = share_state(std::move(*created));
  EventSender events = runtime::broadcast_channel<IpcEvent>(100);
  auto rx = events.subscribe();
  auto snapshot = std::make_shared<runtime::RwLock<ipc::records::DaemonStatus>>();

  runtime::Runtime rt(2);
  runtime::spawn(rt.executor(), monitor_check_task(state, events, snapshot), "monitor check");
  ASSERT_EQ(std::system(kAddMonitor.c_str()), 0);
  const auto changed = Clock::now();

  // Everything sent until two further checks after the change was applied.
  std::vector<Seen> seen;
  auto deadline = changed + 10s;
  bool applied = false;
  while (Clock::now() < deadline) {
    if (auto r = rx.try_receive()) {
      seen.push_back({Clock::now(), *r});
      if (!applied && std::holds_alternative<ipc::messages::event::DaemonLog>(*r)) {
        applied = true;
        deadline = Clock::now() + 2 * kDisplayCheckPeriod + 500ms;
      }
      continue;
    }
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(applied) << "the added monitor was never applied";

  std::vector<ipc::messages::event::DaemonLog> logs;
  std::vector<ipc::messages::event::TopologyUpdated> updates;
  Clock::time_point logged_at{};
  for (const auto& s : seen) {
    if (const auto* log = std::get_if<ipc::messages::event::DaemonLog>(&s.event)) {
      logs.push_back(*log);
      logged_at = s.at;
    }
    if (const auto* u = std::get_if<ipc::messages::event::TopologyUpdated>(&s.event)) {
      updates.push_back(*u);
    }
  }
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].record.message, "The displays changed; 2 detected");
  EXPECT_EQ(logs[0].record.source, "Topology");
  EXPECT_EQ(logs[0].record.level, "info");
  ASSERT_EQ(updates.size(), 1u);
  // Two checks 2 s apart must both have seen the new list, so it is never
  // applied sooner than one period after the change. How late it may come
  // depends on the machine's load; the exact schedule is tested on a manual
  // clock in the task's own tests.
  EXPECT_GE(logged_at - changed, kDisplayCheckPeriod);

  std::size_t local_displays = 0;
  for (const auto& machine : updates[0].record.machines) {
    if (machine.is_local) local_displays = machine.monitors.size();
  }
  EXPECT_EQ(local_displays, 2u);
  {
    auto guard = state->try_read();
    ASSERT_TRUE(guard);
    EXPECT_EQ((*guard)->local_displays.size(), 2u);
    EXPECT_EQ((*guard)->log.size(), 1u);
  }
  auto status = snapshot->try_read();
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)->local_monitors.size(), 2u);
  EXPECT_TRUE(fs::exists(config_ / "topology.json"));
}

// The daemon program itself: started on the X server, it saves the added
// monitor in its layout; started without one, it keeps running and says at
// debug level why it lists no displays.
class DaemonOnX11Test : public DisplayCheckX11Test {
 protected:
  void TearDown() override {
    for (pid_t pid : running_) {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
  }

  pid_t start_daemon(const std::vector<std::string>& args) {
    const auto out = home_.path() / "daemon.out";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("NO_COLOR", "1", 1);
      ::unsetenv("VELKARO_LOG");
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, 1);
      ::dup2(o, 2);
      std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(kProgram.c_str(), argv.data());
      ::_exit(127);
    }
    running_.push_back(pid);
    return pid;
  }

  bool still_running(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
  }

  fs::path out() const { return home_.path() / "daemon.out"; }
  std::vector<pid_t> running_;
};

TEST_F(DaemonOnX11Test, ARunningDaemonSavesAnAddedMonitorInItsLayout) {
  start_xvfb();
  const pid_t pid = start_daemon({"--name", "desk"});
  ASSERT_TRUE(wait_for_text(out(), "Starting in idle mode")) << slurp(out());
  ASSERT_EQ(std::system(kAddMonitor.c_str()), 0);
  EXPECT_TRUE(wait_for_text(config_ / "topology.json", "velkaro-right"))
      << slurp(config_ / "topology.json") << slurp(out());
  EXPECT_TRUE(still_running(pid));
}

TEST_F(DaemonOnX11Test, WithoutADisplayTheDaemonStartsAndListsNone) {
  ::unsetenv("DISPLAY");
  const pid_t pid = start_daemon({"--name", "desk", "--log-level", "debug"});
  ASSERT_TRUE(wait_for_text(out(), "Starting in idle mode")) << slurp(out());
  EXPECT_TRUE(wait_for_text(out(), "Monitor check failed: Platform error: DISPLAY is not set"))
      << slurp(out());
  EXPECT_TRUE(still_running(pid));
}

}  // namespace
}  // namespace velkaro::daemon
