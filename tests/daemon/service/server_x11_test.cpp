// A real daemon in the server role on a private X server (Xvfb), with its
// own X11 capture and cursor injector, a peer-harness probe as its client
// over loopback TLS and xdotool as the user at the keyboard and mouse.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "daemon/service/server_session.hpp"
#include "daemon_child.hpp"
#include "ipc/messages/ipc_message.hpp"
#include "line_client.hpp"
#include "probe_child.hpp"
#include "runtime/fnv1a.hpp"
#include "temp_dir.hpp"

// Xlib last: it defines macros (None, Bool, Status) that clash with names above.
#include "xvfb.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velkaro::testing::LineClient;
using velkaro::testing::read_text;
using velkaro::testing::wait_for_text;

// Runs a program to its end; true when it exited with 0.
bool run(std::vector<std::string> args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  const auto end = velkaro::testing::wait_child(pid);
  return end.exit_code == 0;
}

// The lines of `path` that start with "RECV", from the first one that holds
// `from` on; empty when none does.
std::vector<std::string> received_from(const fs::path& path, const std::string& from) {
  std::vector<std::string> out;
  const auto text = read_text(path);
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    auto line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("RECV ", 0) != 0) continue;
    if (out.empty() && line.find(from) == std::string::npos) continue;
    out.push_back(std::move(line));
  }
  return out;
}

class ServerX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = fakes::XvfbServer::start();
    ASSERT_TRUE(xvfb_) << "no Xvfb";
    display_ = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_TRUE(display_);
    daemon_ = velkaro::testing::start_daemon_child(
        {"--server", "--name", "alpha"}, home_.path(), home_.path() / "daemon.out",
        home_.path() / "daemon.err", velkaro::testing::ChildDisplay::kInherit);
    ASSERT_TRUE(wait_for_text(home_.path() / "daemon.out", "IPC server listening"))
        << read_text(home_.path() / "daemon.out");
    ASSERT_TRUE(wait_for_text(home_.path() / "daemon.out", "Input capture started"))
        << read_text(home_.path() / "daemon.out");
    control_ = std::make_unique<LineClient>(24901);
    control_->write_line(
        ipc::messages::write_ipc_message(ipc::messages::Auth{read_text(config_ / "ipc.token")}));
  }
  void TearDown() override {
    if (probe_ > 0) {
      ::kill(probe_, SIGKILL);
      velkaro::testing::wait_child(probe_);
    }
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      const auto end = velkaro::testing::wait_child(daemon_);
      EXPECT_EQ(end.exit_code, 0) << read_text(home_.path() / "daemon.out");
    }
    if (display_) XCloseDisplay(display_);
  }

  // Starts the probe "bravo" with one 1280x720 display; its output goes to
  // <home>/bravo.out.
  fs::path probe() {
    const auto out = home_.path() / "bravo.out";
    probe_ = velkaro::testing::start_probe_child(
        {"--config", (home_.path() / "bravo").string(), "--name", "bravo", "--host", "127.0.0.1",
         "--port", "24900", "--monitor", "1280x720"},
        out);
    return out;
  }
  std::string line_with(const std::string& text) {
    return velkaro::testing::next_line_with(*control_, text, seen_);
  }
  std::string request(const std::string& body) {
    control_->write_line("{\"kind\":\"request\"," + body + "}");
    return line_with("\"kind\":\"response\"");
  }
  std::pair<int, int> pointer() {
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int wx = 0;
    int wy = 0;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
  }

  // A window of this desktop that has the keyboard focus and listens for
  // keys.
  Window focused_window() {
    const Window w =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 200, 0, 0, 0);
    XSelectInput(display_, w, KeyPressMask | KeyReleaseMask);
    XMapWindow(display_, w);
    XSync(display_, False);
    XSetInputFocus(display_, w, RevertToParent, CurrentTime);
    XSync(display_, False);
    return w;
  }
  // Whether a press of `sym` reached the window within a second.
  bool window_got_key(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == KeyPress && e.xkey.keycode == code) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::unique_ptr<fakes::XvfbServer> xvfb_;
  Display* display_ = nullptr;
  velkaro::testing::TempDir home_;
  fs::path config_ = home_.path() / ".config" / "velkaro";
  pid_t daemon_ = -1;
  pid_t probe_ = -1;
  std::unique_ptr<LineClient> control_;
  std::vector<std::string> seen_;
};

TEST_F(ServerX11Test, TheLocalKeyboardAndPointerReachTheClientBeyondTheLinkedEdge) {
  EXPECT_NE(request("\"type\":\"setAutoAccept\",\"enabled\":true").find("ok"), std::string::npos);
  const auto out = probe();
  ASSERT_TRUE(wait_for_text(out, "WELCOME alpha\n")) << read_text(out);
  const auto id = daemon::service::client_peer_id(runtime::nonzero_fnv1a_64("bravo"));
  // The Xvfb screen is 1280x1024; bravo's display goes right of it.
  for (const std::string& body :
       {"\"type\":\"updateMonitorPosition\",\"monitor_id\":\"" + id + "-mon-1\",\"x\":1280,\"y\":0",
        "\"type\":\"addConnection\",\"from_monitor\":\"local-mon-0\",\"from_edge\":\"right\","
        "\"to_monitor\":\"" +
            id + "-mon-1\",\"to_edge\":\"left\""}) {
    const auto answer = request(body);
    EXPECT_NE(answer.find("\"topology\""), std::string::npos) << body << ": " << answer;
  }
  // Keys typed here reach this desktop's window while the input is here.
  focused_window();
  ASSERT_TRUE(run({"xdotool", "key", "b"}));
  EXPECT_TRUE(window_got_key(XK_b));

  // A relative move against the linked edge: the X server clamps the
  // pointer at the edge, the move still crosses.
  ASSERT_TRUE(run({"xdotool", "mousemove", "1270", "500"}));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(run({"xdotool", "mousemove_relative", "--", "30", "0"}));
  ASSERT_TRUE(wait_for_text(out, "RECV SwitchTo(")) << read_text(out);
  const auto after_entry = received_from(out, "SwitchTo(");
  ASSERT_FALSE(after_entry.empty());
  EXPECT_NE(after_entry.front().find("to_machine: MachineId(" +
                                     std::to_string(runtime::nonzero_fnv1a_64("bravo")) + ")"),
            std::string::npos)
      << after_entry.front();
  const auto text = read_text(out);
  const auto first_move = text.find("MouseMove");
  EXPECT_TRUE(first_move == std::string::npos || first_move > text.find("RECV SwitchTo("))
      << "a MouseMove came before the SwitchTo: " << text;
  const auto transfer = line_with("\"inputTransferChanged\"");
  EXPECT_NE(transfer.find("true"), std::string::npos) << transfer;
  // The local pointer rests at the centre of this machine's screen.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (pointer() != std::make_pair(640, 512) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(pointer(), std::make_pair(640, 512));

  ASSERT_TRUE(run({"xdotool", "key", "a"}));
  EXPECT_TRUE(wait_for_text(out, "KeyDown { scancode: 30, usage: Some(4) }")) << read_text(out);
  EXPECT_TRUE(wait_for_text(out, "KeyUp { scancode: 30, usage: Some(4) }")) << read_text(out);
  EXPECT_FALSE(window_got_key(XK_a)) << "the key went to the client only";

  ASSERT_TRUE(run({"xdotool", "key", "ctrl+alt+Escape"}));
  const std::string back =
      "SwitchTo(SwitchMessage { to_machine: MachineId(0), cursor_x: 0, "
      "cursor_y: 0 })";
  ASSERT_TRUE(wait_for_text(out, back)) << read_text(out);
  const auto lines = received_from(out, "KeyDown { scancode: 29");
  ASSERT_FALSE(lines.empty()) << read_text(out);
  std::vector<std::string> releases;
  for (const auto& line : lines) {
    if (line.find("KeyUp") != std::string::npos || line.find(back) != std::string::npos) {
      releases.push_back(line);
    }
  }
  ASSERT_EQ(releases.size(), 3u) << read_text(out);
  EXPECT_NE(releases[0].find("KeyUp { scancode: 29, usage: Some(224) }"), std::string::npos)
      << read_text(out);
  EXPECT_NE(releases[1].find("KeyUp { scancode: 56, usage: Some(226) }"), std::string::npos)
      << read_text(out);
  EXPECT_NE(releases[2].find(back), std::string::npos) << read_text(out);

  // Once the role stops, nothing here is captured any more: the keep
  // shortcut is an ordinary key press for this desktop's window.
  EXPECT_NE(request("\"type\":\"stopServer\"").find("Server stopped"), std::string::npos);
  ASSERT_TRUE(run({"xdotool", "key", "ctrl+alt+shift+Escape"}));
  EXPECT_TRUE(window_got_key(XK_Escape));
}

}  // namespace
}  // namespace velkaro
