// The daemon program for real, in a network of this test program's own and
// with a fresh home folder: started by the start check in process and by
// ui-harness, tied to the program that started it, and ending with it (or
// not) as the lifecycle mode says.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include "build_paths.hpp"
#include "daemon_child.hpp"
#include "fake_shell.hpp"
#include "ipc/client/ipc_client.hpp"
#include "log_lines.hpp"
#include "private_network.hpp"
#include "runtime/runtime.hpp"
#include "temp_dir.hpp"
#include "ui/control/request_helpers.hpp"
#include "ui/daemon_process/ensure_daemon.hpp"
#include "ui/daemon_process/sidecar_child.hpp"

namespace velkaro::ui::daemon_process::testing {
namespace {

namespace fs = std::filesystem;
using velkaro::testing::daemon_program;
using velkaro::testing::read_text;
using velkaro::testing::TempDir;

// Every daemon here holds the control port 24901: in a network of their own
// they never meet those of tests running at the same time, and their
// discovery never reaches a real network.
const auto* const kPrivateNetwork = velkaro::testing::add_private_network();

// Whether anything listens on the daemon's control port.
bool port_answers() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(24901);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return open;
}

// Real time, for what the system does by itself (a process ending).
bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
constexpr auto kFiveSeconds = std::chrono::milliseconds(5000);

// The daemon's home for this test: HOME points there, nothing else of the
// environment says where the daemon keeps its files, and no display.
class DaemonHome {
 public:
  DaemonHome() {
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    ::setenv("HOME", dir_.path().c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "DISPLAY", "WAYLAND_DISPLAY", "VELKARO_LOG"}) {
      ::unsetenv(name);
    }
    ::setenv("NO_COLOR", "1", 1);
  }
  ~DaemonHome() {
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
  }
  DaemonHome(const DaemonHome&) = delete;
  DaemonHome& operator=(const DaemonHome&) = delete;

  const fs::path& path() const { return dir_.path(); }
  void settings(const std::string& json) const {
    fs::create_directories(path() / ".config" / "velkaro");
    std::ofstream(path() / ".config" / "velkaro" / "ui-settings.json") << json;
  }

 private:
  TempDir dir_;
  std::optional<std::string> old_home_;
};

// ui-harness as a process of its own, fed line by line.
class Harness {
 public:
  explicit Harness(std::vector<std::string> args) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const std::string program = build_paths::binary_dir() + "/tools/ui-harness/ui-harness";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~Harness() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
  }

  void send(const std::string& line) {
    const std::string bytes = line + "\n";
    EXPECT_EQ(::write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until a line equals `line` (at most 20 s); everything read so far.
  bool read_until(const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (("\n" + text_).find("\n" + line + "\n") != std::string::npos) return true;
      if (!read_some()) return false;
    }
    return false;
  }
  // Ends the input and waits for the harness to exit; everything it wrote.
  std::string finish() {
    ::close(std::exchange(input_, -1));
    while (read_some()) {
    }
    int status = 0;
    ::waitpid(std::exchange(pid_, -1), &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text_;
    return text_;
  }
  void kill_hard() {
    ::kill(pid_, SIGKILL);
    ::waitpid(std::exchange(pid_, -1), nullptr, 0);
  }
  const std::string& text() const { return text_; }

 private:
  bool read_some() {
    char buffer[4096];
    const auto n = ::read(output_, buffer, sizeof buffer);
    if (n <= 0) return false;
    text_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string text_;
};

// Stops a daemon left running by a test through its control port.
void stop_daemon() {
  if (!port_answers()) return;
  runtime::Runtime rt(1);
  rt.block_on(stop_daemon_and_wait(ClientOptions{}));
  // The dropped client's tasks end on the runtime, before it goes.
  rt.wind_down(std::chrono::seconds(5));
}

class RealDaemon : public ::testing::Test {
 protected:
  ~RealDaemon() override { stop_daemon(); }
  DaemonHome home_;
};

TEST_F(RealDaemon, EndOfInputEndsTheDaemonStartedForTheHarness) {
  ASSERT_FALSE(port_answers());
  Harness harness({"--sidecar", daemon_program()});
  harness.send("ensure-daemon");
  ASSERT_TRUE(harness.read_until("ok")) << harness.text();
  const auto text = harness.finish();
  EXPECT_NE(text.find("INFO velkaro_ui: Daemon sidecar spawned, waiting for startup..."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[velkarod] "), std::string::npos);
  EXPECT_NE(text.find("INFO velkaro_daemon: Velkaro Daemon starting..."), std::string::npos);
  EXPECT_NE(text.find("INFO velkaro_ui: Daemon started\n"), std::string::npos);
  EXPECT_TRUE(within(kFiveSeconds, [] { return !port_answers(); }));
}

TEST_F(RealDaemon, AHarnessKilledHardStillEndsItsDaemon) {
  Harness harness({"--sidecar", daemon_program()});
  harness.send("ensure-daemon");
  ASSERT_TRUE(harness.read_until("ok")) << harness.text();
  harness.kill_hard();
  // The daemon watches the process that started it.
  EXPECT_TRUE(within(kFiveSeconds, [] { return !port_answers(); }));
}

TEST_F(RealDaemon, InTheBackgroundTheDaemonOutlivesTheHarnessAndItsOutput) {
  home_.settings(R"({"daemonLifecycle": "runInBackground"})");
  Harness harness({"--sidecar", daemon_program()});
  harness.send("lifecycle");
  harness.send("ensure-daemon");
  ASSERT_TRUE(harness.read_until("ok")) << harness.text();
  const auto text = harness.finish();
  EXPECT_NE(text.find("lifecycle runInBackground\n"), std::string::npos) << text;
  EXPECT_TRUE(port_answers());
  // Its output now goes nowhere: a request that makes it log still gets an
  // answer.
  runtime::Runtime rt(1);
  auto answered = rt.block_on([]() -> asio::awaitable<bool> {
    const ipc::client::ControlConnectOptions options;  // the daemon's own port and token
    auto client = co_await ipc::client::ipc_client_connect(options);
    if (!client) co_return false;
    auto reply = co_await ipc::client::ipc_request(
        *client, ipc::messages::request::SetExitWithParent{false});
    co_return reply.has_value();
  }());
  EXPECT_TRUE(answered);
  EXPECT_TRUE(rt.wind_down(std::chrono::seconds(5)));
  EXPECT_TRUE(port_answers());
}

TEST_F(RealDaemon, AWithdrawnVersionStopsItsDaemonAndStartsNone) {
  Harness harness({"--sidecar", daemon_program()});
  harness.send("ensure-daemon");
  ASSERT_TRUE(harness.read_until("ok")) << harness.text();
  harness.send("withdraw on");
  harness.send("ensure-daemon");
  const std::string withdrawn =
      "error Velkaro 0.9.6 has been withdrawn. The background service starts again once a newer "
      "version is installed.";
  ASSERT_TRUE(harness.read_until(withdrawn)) << harness.text();
  EXPECT_FALSE(port_answers());
  harness.send("status");
  ASSERT_TRUE(harness.read_until("error The background service isn't running."));
  EXPECT_EQ(harness.finish().find("daemon-error"), std::string::npos);
}

TEST_F(RealDaemon, TwoStartChecksAtOnceStartOneDaemon) {
  // The stub logs each start, then is the daemon.
  TempDir stub;
  const auto starts = stub.path() / "starts";
  const auto sidecar = stub.path() / "velkarod";
  std::ofstream(sidecar) << "#!/bin/sh\necho \"$@\" >> '" << starts.string() << "'\nexec '"
                         << daemon_program() << "' \"$@\"\n";
  ::chmod(sidecar.c_str(), 0755);

  velkaro::testing::LogLines logs;
  velkaro::testing::FakeShell shell;
  app::AppState state(app::DaemonLifecycleMode::kShutdownWithApp);
  std::mutex mu;
  std::vector<std::string> output;
  const DaemonApp app{.state = state,
                      .pages = shell,
                      .sidecar = SidecarProgram::at(sidecar),
                      .write_output = [&](std::string_view line) {
                        std::lock_guard lock(mu);
                        output.emplace_back(line);
                      }};
  {
    runtime::Runtime rt(4);
    auto first = asio::co_spawn(rt.executor(), ensure_daemon(app), asio::use_future);
    auto second = asio::co_spawn(rt.executor(), ensure_daemon(app), asio::use_future);
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_EQ(read_text(starts), "--exit-with-parent\n");
    EXPECT_TRUE(logs.has("info Daemon sidecar spawned, waiting for startup..."));
    EXPECT_TRUE(logs.has("info Daemon started"));
    kill_daemon_sidecar(app);
    EXPECT_TRUE(within(kFiveSeconds, [] { return !port_answers(); }));
    EXPECT_TRUE(logs.wait_for("error Daemon sidecar exited (code None)"));
    EXPECT_TRUE(rt.wind_down(std::chrono::seconds(5)));
  }
  std::lock_guard lock(mu);
  EXPECT_TRUE(std::any_of(output.begin(), output.end(), [](const std::string& line) {
    return line.starts_with("[velkarod] ") &&
           line.find("INFO velkaro_daemon: Velkaro Daemon starting...") != std::string::npos;
  })) << ::testing::PrintToString(output);
}

// The daemon started by a process of its own, which then only waits.
struct DaemonUnderParent {
  pid_t parent = -1;
  pid_t daemon = -1;
};

DaemonUnderParent start_under_parent(const std::vector<std::string>& args, const fs::path& home) {
  // Orphans come to this process, which can then see them end.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  int pids[2];
  EXPECT_EQ(::pipe(pids), 0);
  DaemonUnderParent started;
  started.parent = ::fork();
  if (started.parent == 0) {
    const pid_t daemon =
        velkaro::testing::start_daemon_child(args, home, home / "out.txt", home / "err.txt");
    (void)!::write(pids[1], &daemon, sizeof daemon);
    for (;;) ::pause();
  }
  EXPECT_EQ(::read(pids[0], &started.daemon, sizeof started.daemon),
            static_cast<ssize_t>(sizeof started.daemon));
  ::close(pids[0]);
  ::close(pids[1]);
  return started;
}

bool ended(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid; }

TEST_F(RealDaemon, WithExitWithParentTheDaemonEndsWhenItsParentIsKilled) {
  auto started = start_under_parent({"--exit-with-parent"}, home_.path());
  ASSERT_TRUE(velkaro::testing::wait_for_text(home_.path() / "out.txt", "IPC server listening"));
  ::kill(started.parent, SIGKILL);
  ::waitpid(started.parent, nullptr, 0);
  EXPECT_TRUE(within(kFiveSeconds, [&] { return ended(started.daemon); }));
  EXPECT_NE(read_text(home_.path() / "out.txt")
                .find("The program that started the daemon has ended; the daemon stops with it"),
            std::string::npos);
}

TEST_F(RealDaemon, WithoutExitWithParentTheDaemonStaysWhenItsParentIsKilled) {
  auto started = start_under_parent({}, home_.path());
  ASSERT_TRUE(velkaro::testing::wait_for_text(home_.path() / "out.txt", "IPC server listening"));
  ::kill(started.parent, SIGKILL);
  ::waitpid(started.parent, nullptr, 0);
  ASSERT_TRUE(velkaro::testing::wait_for_text(
      home_.path() / "out.txt", "The program that started the daemon has ended; the daemon stays"));
  EXPECT_TRUE(port_answers());
  EXPECT_FALSE(ended(started.daemon));
  stop_daemon();
  EXPECT_TRUE(within(kFiveSeconds, [&] { return ended(started.daemon); }));
}

}  // namespace
}  // namespace velkaro::ui::daemon_process::testing
