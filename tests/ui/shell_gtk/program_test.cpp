// The desktop program itself, velkaro-ui as built, under a private Xvfb and
// session bus in a network of its own, where the daemon it starts beside it
// meets no other: it maps its one window, a second launch hands over and
// exits 0, and SIGTERM ends it with 0. Then a table of runs, each in a world
// of its own (network, HOME, X server, session bus): the tray item driven
// with gdbus as a tray host would, its window closed every way there is, a
// scripted daemon's notice reaching dunst, the start's switches, signals,
// output and failures.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <functional>
#include <optional>
#include <regex>

#include "build_paths.hpp"
#include "command_run.hpp"
#include "fake_daemon.hpp"
#include "private_network.hpp"
#include "screen_probe.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

extern char** environ;

namespace velkaro::tests {
namespace {

using namespace std::chrono_literals;

std::string program() { return build_paths::binary_dir() + "/src/ui/velkaro-ui"; }

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The ids of the mapped windows titled exactly "Velkaro".
std::vector<std::string> velkaro_windows() {
  const auto run = testing::run_command("xdotool search --onlyvisible --name '^Velkaro$'");
  std::vector<std::string> ids;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) ids.push_back(line);
  }
  return ids;
}

// Every process left to this one: the daemon the program started and
// WebKit's processes outlive it and come here, since this process reaps
// its orphans.
void end_children() {
  std::vector<pid_t> children;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::istringstream pids(read_text(task.path() / "children"));
    for (pid_t pid = 0; pids >> pid;) children.push_back(pid);
  }
  for (const pid_t pid : children) kill(pid, SIGTERM);
  for (const pid_t pid : children) waitpid(pid, nullptr, 0);
}

TEST(Program, MapsItsWindowHandsOverASecondLaunchAndEndsOnSigterm) {
  ASSERT_TRUE(testing::enter_private_network());
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  testing::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  // Xvfb draws without a GPU.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  auto xvfb = fakes::XvfbServer::start();
  ASSERT_NE(xvfb, nullptr);

  const auto log = home.path() / "first.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const std::string path = program();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t first = -1;
  const int spawned = posix_spawn(&first, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0) << path;

  // The window, once the program has mapped it; a program that ends first
  // fails the test with what it printed.
  int status = 0;
  bool ended = false;
  while (velkaro_windows().empty()) {
    if (waitpid(first, &status, WNOHANG) == first) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  if (!ended) {
    EXPECT_EQ(velkaro_windows().size(), 1u);
    const auto second = testing::run_command(path);
    EXPECT_EQ(second.exit_code, 0) << second.output;
    // The second launch showed the first one's window and made none.
    EXPECT_EQ(velkaro_windows().size(), 1u);

    kill(first, SIGTERM);
    ASSERT_EQ(waitpid(first, &status, 0), first);
  }
  EXPECT_FALSE(ended) << read_text(log);
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << read_text(log);
  EXPECT_EQ(WEXITSTATUS(status), 0) << read_text(log);

  xvfb.reset();
  end_children();
}

// ---- Runs of the program, each in a world of its own ----

// The daemon's status answer as the real daemon gave it when idle.
constexpr const char* kIdleStatus =
    R"({"kind":"response","type":"status","isRunning":true,"version":"0.9.6","isServer":false,)"
    R"("isIdle":true,"resumableRole":null,"machineName":"vm","listeningPort":null,)"
    R"("autoAcceptConnections":false,"shareClipboard":true,"shareFiles":true,"imageFiles":true,)"
    R"("copyLimitMb":4096,"keepNetworkAwake":false,"inputEnabled":true,"inputTransferred":false,)"
    R"("connectedServer":null,"connectedPeers":[],"pairingCode":null,"legacyPairingCode":false,)"
    R"("awaitingApproval":false,"serverKeyChanged":null,"pendingRequests":[],)"
    R"("discoveredServers":[],"localMonitors":[],"pointerApps":[],"shortcuts":{"back":{"key":41,)"
    R"("modifiers":["ctrl","alt"],"label":"Ctrl+Alt+Esc"},"keep":{"key":41,)"
    R"("modifiers":["ctrl","alt","shift"],"label":"Ctrl+Alt+Shift+Esc"}}})";

constexpr std::uint16_t kDaemonPort = 24901;

// Waits for a state, checking it every 50 ms; false when it has not come
// within `limit` (a bound for a stuck run, not a timing check).
bool wait_for(const std::function<bool()>& condition, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

bool port_open(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool open = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return open;
}

// A session bus of the run's own, as dbus-run-session makes one.
class SessionBus {
 public:
  static std::unique_ptr<SessionBus> start() {
    auto bus = std::unique_ptr<SessionBus>(new SessionBus());
    return bus->launch() ? std::move(bus) : nullptr;
  }
  ~SessionBus() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  SessionBus() = default;
  bool launch() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      fcntl(fds[1], F_SETFD, 0);
      const std::string print = "--print-address=" + std::to_string(fds[1]);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", print.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string address;
    pollfd p{fds[0], POLLIN, 0};
    while (address.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
      char buffer[256];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      address.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (address.find('\n') == std::string::npos) return false;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.substr(0, address.find('\n')).c_str(), 1);
    return true;
  }
  pid_t pid_ = -1;
};

// One line of the tray menu as a host sees it: its id and text, "-" for a
// separator, " (disabled)" after the text of an item that is not enabled.
struct HostMenuItem {
  int id = 0;
  std::string text;
};

class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::enter_private_network());
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    home_ = std::make_unique<testing::TempDir>();
    setenv("HOME", home_->path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    // No accessibility bus to start: it costs every run a second.
    setenv("NO_AT_BRIDGE", "1", 1);
    xvfb_ = fakes::XvfbServer::start();
    ASSERT_NE(xvfb_, nullptr);
    bus_ = SessionBus::start();
    ASSERT_NE(bus_, nullptr);
  }
  void TearDown() override {
    for (const pid_t pid : started_) kill(pid, SIGKILL);
    for (const pid_t pid : started_) waitpid(pid, nullptr, 0);
    bus_.reset();
    xvfb_.reset();
    end_children();
  }

 public:
  const std::filesystem::path& home() const { return home_->path(); }
  std::filesystem::path config() const { return home() / ".config" / "velkaro"; }

  // Starts `exe` (the program as built unless given) with `args`, its
  // output in a file of its own; with `no_output` its fds 1 and 2 closed.
  pid_t launch(std::vector<std::string> args, bool no_output = false, std::string exe = program()) {
    const auto out = home() / ("out-" + std::to_string(started_.size()) + ".txt");
    outputs_.push_back(out);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (no_output) {
      posix_spawn_file_actions_addclose(&actions, 1);
      posix_spawn_file_actions_addclose(&actions, 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << exe;
    if (spawned != 0) return -1;
    started_.push_back(pid);
    return pid;
  }
  // What the last program started printed.
  std::string output() const { return outputs_.empty() ? "" : read_text(outputs_.back()); }

  // The exit code once the program has ended (a signal as 128 + its
  // number); none while it runs on.
  std::optional<int> ended(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return std::nullopt;
    std::erase(started_, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::optional<int> wait_exit(pid_t pid) {
    std::optional<int> code;
    wait_for([&] { return (code = ended(pid)).has_value(); });
    return code;
  }

  // ---- The tray item, as a host reaches it ----
  static std::string item(pid_t pid) {
    return "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1";
  }
  static testing::CommandRun host_call(pid_t pid, const std::string& path,
                                       const std::string& method, const std::string& args) {
    return testing::run_command("gdbus call --session --dest " + item(pid) + " --object-path " +
                                path + " --method " + method + " -- " + args);
  }
  static std::string property(pid_t pid, const std::string& name) {
    return host_call(pid, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                     "org.kde.StatusNotifierItem " + name)
        .output;
  }
  // The tooltip's title; empty while the item is not on the bus.
  static std::string tooltip(pid_t pid) {
    static const std::regex title(R"(\[\], '([^']*)')");
    std::smatch found;
    const auto text = property(pid, "ToolTip");
    return std::regex_search(text, found, title) ? found[1].str() : std::string();
  }
  static std::vector<HostMenuItem> menu(pid_t pid) {
    const auto layout =
        host_call(pid, "/MenuBar", "com.canonical.dbusmenu.GetLayout", "0 -1 '@as []'").output;
    static const std::regex child(R"(<\((\d+), \{([^}]*)\}, @av \[\]\)>)");
    static const std::regex label(R"('label': <'([^']*)'>)");
    std::vector<HostMenuItem> items;
    for (auto it = std::sregex_iterator(layout.begin(), layout.end(), child);
         it != std::sregex_iterator(); ++it) {
      const std::string properties = (*it)[2];
      std::smatch text;
      HostMenuItem entry{std::stoi((*it)[1]), "-"};
      if (properties.find("'separator'") == std::string::npos &&
          std::regex_search(properties, text, label)) {
        entry.text = text[1].str();
        if (properties.find("'enabled': <false>") != std::string::npos) {
          entry.text += " (disabled)";
        }
      }
      items.push_back(std::move(entry));
    }
    return items;
  }
  static std::string menu_text(pid_t pid) {
    std::string text;
    for (const auto& entry : menu(pid)) text += (text.empty() ? "" : "|") + entry.text;
    return text;
  }
  // Clicks the menu item of this text, as a host does.
  static bool choose(pid_t pid, const std::string& text) {
    for (const auto& entry : menu(pid)) {
      if (entry.text != text) continue;
      return host_call(pid, "/MenuBar", "com.canonical.dbusmenu.Event",
                       std::to_string(entry.id) + " clicked '<0>' 0")
                 .exit_code == 0;
    }
    return false;
  }
  static bool activate(pid_t pid) {
    return host_call(pid, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "0 0")
               .exit_code == 0;
  }

 private:
  std::unique_ptr<testing::TempDir> home_;
  std::unique_ptr<fakes::XvfbServer> xvfb_;
  std::unique_ptr<SessionBus> bus_;
  std::vector<pid_t> started_;
  std::vector<std::filesystem::path> outputs_;
};

constexpr const char* kTrayMenu = "Show window|-|Choose role…|-|Quit Velkaro";
constexpr const char* kTrayMenuShown = "Hide window|-|Choose role…|-|Quit Velkaro";

// The grey glyph: one 64 x 64 picture whose visible pixels are all a grey
// with a little more blue than red (ARGB bytes).
::testing::AssertionResult one_grey_glyph(const std::string& pixmap) {
  if (pixmap.find("[(64, 64, [byte ") == std::string::npos ||
      pixmap.find("(64, 64,", pixmap.find("(64, 64,") + 1) != std::string::npos) {
    return ::testing::AssertionFailure() << "not one 64x64 picture: " << pixmap.substr(0, 80);
  }
  std::vector<int> bytes;
  static const std::regex byte(R"(0x([0-9a-f]{2}))");
  for (auto it = std::sregex_iterator(pixmap.begin(), pixmap.end(), byte);
       it != std::sregex_iterator(); ++it) {
    bytes.push_back(std::stoi((*it)[1], nullptr, 16));
  }
  if (bytes.size() != 64u * 64u * 4u) {
    return ::testing::AssertionFailure() << bytes.size() << " bytes";
  }
  int visible = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const int a = bytes[i], r = bytes[i + 1], g = bytes[i + 2], b = bytes[i + 3];
    if (a < 128) continue;
    ++visible;
    if (!(r <= g && g <= b && b - r < 40)) {
      return ::testing::AssertionFailure()
             << "pixel " << i / 4 << " is " << r << "," << g << "," << b << "," << a;
    }
  }
  if (visible == 0) return ::testing::AssertionFailure() << "nothing visible";
  return ::testing::AssertionSuccess();
}

// Every way the window goes, starting in the tray: the host's click maps
// it, "Hide window", the close button and a client destroying it from
// outside each leave the program in the tray with "Show window" offered.
void tray_follows_the_window(ProgramRun& run) {
  const pid_t ui = run.launch({"--background"});
  ASSERT_TRUE(wait_for([&] { return ProgramRun::tooltip(ui) == "Velkaro · off"; })) << run.output();
  EXPECT_TRUE(velkaro_windows().empty());
  EXPECT_TRUE(one_grey_glyph(ProgramRun::property(ui, "IconPixmap")));
  EXPECT_EQ(ProgramRun::menu_text(ui), kTrayMenu);

  struct Close {
    const char* how;
    std::function<bool(const std::string& window)> close;
  };
  const std::vector<Close> closes = {
      {"the menu's Hide window",
       [ui](const std::string&) { return ProgramRun::choose(ui, "Hide window"); }},
      {"the close button", [](const std::string& w) { return request_close(std::stoul(w)); }},
      {"another client destroying it",
       [](const std::string& w) {
         return testing::run_command("xdotool windowclose " + w).exit_code == 0;
       }},
  };
  for (const auto& c : closes) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(ProgramRun::activate(ui));
    ASSERT_TRUE(wait_for([] { return velkaro_windows().size() == 1; })) << run.output();
    ASSERT_TRUE(wait_for([&] { return ProgramRun::menu_text(ui) == kTrayMenuShown; }))
        << ProgramRun::menu_text(ui);
    ASSERT_TRUE(c.close(velkaro_windows().front()));
    ASSERT_TRUE(wait_for([] { return velkaro_windows().empty(); }));
    EXPECT_TRUE(wait_for([&] { return ProgramRun::menu_text(ui) == kTrayMenu; }))
        << ProgramRun::menu_text(ui);
    EXPECT_FALSE(run.ended(ui)) << run.output();
  }

  // Quitting under shutdownWithApp ends the program and its daemon.
  ASSERT_TRUE(port_open(kDaemonPort));
  ASSERT_TRUE(ProgramRun::choose(ui, "Quit Velkaro"));
  EXPECT_EQ(run.wait_exit(ui), 0) << run.output();
  EXPECT_TRUE(wait_for([] { return !port_open(kDaemonPort); }));
}

// Without the daemon beside it the first start check fails and says so;
// the program runs on in the tray.
void no_daemon_beside_the_program(ProgramRun& run) {
  const auto bin = run.home() / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_hard_link(program(), bin / "velkaro-ui");
  const pid_t ui = run.launch({"--background"}, false, (bin / "velkaro-ui").string());
  EXPECT_TRUE(wait_for([&] {
    return ProgramRun::tooltip(ui) == "Velkaro · background service not running";
  })) << run.output();
  EXPECT_TRUE(wait_for([&] {
    return run.output().find("Failed to start daemon: ") != std::string::npos;
  })) << run.output();
  EXPECT_EQ(ProgramRun::menu_text(ui), kTrayMenu);
  EXPECT_FALSE(run.ended(ui));
  kill(ui, SIGTERM);
  EXPECT_EQ(run.wait_exit(ui), 0) << run.output();
}

// A notice from another machine, pushed by a scripted daemon, reaches the
// notification server with its markup escaped, and dunst shows it; the
// daemon's copy progress reaches the tray.
void daemon_events_reach_the_desktop(ProgramRun& run) {
  testing::FakeDaemon daemon(kDaemonPort);
  daemon.set_script([](const testing::FakeDaemon::Line& line) {
    if (line.text.find("\"getStatus\"") != std::string::npos) {
      return testing::FakeDaemon::Reply::send({kIdleStatus});
    }
    return testing::FakeDaemon::Reply::send({testing::FakeDaemon::kOk});
  });
  std::filesystem::create_directories(run.config());
  std::filesystem::copy_file(daemon.token_path(), run.config() / "ipc.token");
  std::filesystem::permissions(run.config() / "ipc.token", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write);

  const auto monitor_log = run.home() / "monitor.txt";
  const auto monitor = testing::run_command(
      "dbus-monitor --session \"interface='org.freedesktop.Notifications'\" > '" +
      monitor_log.string() + "' 2>&1 & dunst > '" + (run.home() / "dunst.txt").string() +
      "' 2>&1 &");
  ASSERT_EQ(monitor.exit_code, 0);
  ASSERT_TRUE(wait_for([&] {
    return read_text(monitor_log).find("NameAcquired") != std::string::npos &&
           testing::run_command(
               "dbus-send --session --print-reply --dest=org.freedesktop.DBus "
               "/org/freedesktop/DBus org.freedesktop.DBus.GetNameOwner "
               "string:org.freedesktop.Notifications")
                   .exit_code == 0;
  }));

  const pid_t ui = run.launch({"--background"});
  ASSERT_TRUE(daemon.wait_for_lines(1, 30s)) << run.output();
  EXPECT_EQ(daemon.lines().front().text, daemon.auth_line());
  daemon.push(R"({"kind":"event","type":"notice","title":"<b>x</b>","body":"a & <i>b</i>"})");
  EXPECT_TRUE(wait_for([&] {
    const auto seen = read_text(monitor_log);
    return seen.find(R"(string "&lt;b&gt;x&lt;/b&gt;")") != std::string::npos &&
           seen.find(R"(string "a &amp; &lt;i&gt;b&lt;/i&gt;")") != std::string::npos;
  })) << read_text(monitor_log);
  EXPECT_EQ(read_text(monitor_log).find("<b>x</b>"), std::string::npos);
  EXPECT_TRUE(
      wait_for([] { return testing::run_command("dunstctl count displayed").output != "0\n"; }));
  // The recorded status of an idle daemon, as the tray shows it.
  EXPECT_TRUE(wait_for([&] { return ProgramRun::tooltip(ui) == "Velkaro · off"; }));

  // An incoming copy shows in the tooltip until it has arrived.
  daemon.push(
      R"({"kind":"event","type":"copyProgress","name":"a.bin","received":512,"total":1024})");
  EXPECT_TRUE(wait_for([&] { return ProgramRun::tooltip(ui) == "Velkaro · incoming copy, 50%"; }));
  daemon.push(
      R"({"kind":"event","type":"copyProgress","name":"a.bin","received":1024,"total":1024})");
  EXPECT_TRUE(wait_for([&] { return ProgramRun::tooltip(ui) == "Velkaro · off"; }));
  kill(ui, SIGTERM);
  EXPECT_EQ(run.wait_exit(ui), 0) << run.output();
}

// Without a session bus there is no tray icon: the start fails at once and
// no window is made.
void no_session_bus(ProgramRun& run) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velkaro-bus", 1);
  const pid_t ui = run.launch({});
  const auto code = run.wait_exit(ui);
  ASSERT_TRUE(code) << "still running";
  EXPECT_NE(*code, 0);
  EXPECT_NE(run.output().find("tray icon"), std::string::npos) << run.output();
  EXPECT_TRUE(velkaro_windows().empty());
}

// Only "--background" exactly starts in the tray; SIGINT ends the program
// with 0 and, under shutdownWithApp, its daemon with it.
void near_switches_show_the_window(ProgramRun& run) {
  for (const std::string arg : {"--Background", "--background=1"}) {
    SCOPED_TRACE(arg);
    const pid_t ui = run.launch({arg});
    EXPECT_TRUE(wait_for([] { return velkaro_windows().size() == 1; })) << run.output();
    ASSERT_TRUE(wait_for([] { return port_open(kDaemonPort); })) << run.output();
    kill(ui, SIGINT);
    EXPECT_EQ(run.wait_exit(ui), 0) << run.output();
    EXPECT_TRUE(wait_for([] { return !port_open(kDaemonPort); }));
    EXPECT_TRUE(wait_for([] { return velkaro_windows().empty(); }));
  }
}

// Under runInBackground the daemon outlives the program that SIGTERM ends.
void run_in_background_keeps_the_daemon(ProgramRun& run) {
  std::filesystem::create_directories(run.config());
  std::ofstream(run.config() / "ui-settings.json") << R"({"daemonLifecycle":"runInBackground"})";
  const pid_t ui = run.launch({"--background"});
  ASSERT_TRUE(wait_for([&] { return ProgramRun::tooltip(ui) == "Velkaro · off"; })) << run.output();
  kill(ui, SIGTERM);
  EXPECT_EQ(run.wait_exit(ui), 0) << run.output();
  EXPECT_TRUE(port_open(kDaemonPort));
  // A new program finds that daemon running and starts none.
  const pid_t again = run.launch({"--background"});
  EXPECT_TRUE(wait_for([&] { return run.output().find("Daemon ready") != std::string::npos; }))
      << run.output();
  EXPECT_EQ(run.output().find("Daemon started"), std::string::npos) << run.output();
  kill(again, SIGTERM);
  EXPECT_EQ(run.wait_exit(again), 0);
}

// Started with fds 1 and 2 closed, the program's and its daemon's lines go
// to app.log in the configuration folder.
void closed_output_goes_to_app_log(ProgramRun& run) {
  const pid_t ui = run.launch({"--background"}, true);
  const auto log = run.config() / "app.log";
  EXPECT_TRUE(wait_for([&] {
    const auto text = read_text(log);
    return text.find("Daemon ready") != std::string::npos &&
           text.find("[velkarod] ") != std::string::npos;
  })) << read_text(log);
  kill(ui, SIGTERM);
  EXPECT_EQ(run.wait_exit(ui), 0) << read_text(log);
}

struct RunCase {
  const char* name;
  void (*run)(ProgramRun&);
};

const RunCase kRunCases[] = {
    {"TrayFollowsTheWindow", tray_follows_the_window},
    {"NoDaemonBesideTheProgram", no_daemon_beside_the_program},
    {"DaemonEventsReachTheDesktop", daemon_events_reach_the_desktop},
    {"NoSessionBus", no_session_bus},
    {"NearSwitchesShowTheWindow", near_switches_show_the_window},
    {"RunInBackgroundKeepsTheDaemon", run_in_background_keeps_the_daemon},
    {"ClosedOutputGoesToAppLog", closed_output_goes_to_app_log},
};

class ProgramCase : public ProgramRun, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ProgramCase, Runs) { GetParam().run(*this); }

INSTANTIATE_TEST_SUITE_P(Program, ProgramCase, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkaro::tests
