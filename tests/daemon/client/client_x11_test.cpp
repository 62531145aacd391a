// A client session injecting its server's input into a real X server
// (Xvfb), with peer-harness as the server in a network of the test's own.
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "daemon/security/identity.hpp"
#include "daemon/service/client_session.hpp"
#include "harness_process.hpp"
#include "private_network.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_set.hpp"
#include "temp_dir.hpp"

// Xlib last: it defines macros (None, Bool, Status) that clash with names above.
#include "xvfb.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace velkaro::daemon::service {
namespace {

namespace proto = core::protocol;
using namespace std::chrono_literals;

class PrivateNetwork : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(velkaro::testing::enter_private_network()) << "cannot make a network namespace";
  }
};
const auto* const kPrivateNetwork = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

std::string hex_of(const proto::Message& m) {
  std::string out;
  for (auto b : proto::encode_message(m)) out += fmt::format("{:02X}", b);
  return out;
}

template <typename P>
bool eventually(P p, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (p()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return p();
}

class ClientX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = fakes::XvfbServer::start();
    ASSERT_TRUE(xvfb_) << "no Xvfb";
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    display_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(display_);
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    auto made = new_daemon_state("alpha");
    ASSERT_TRUE(made);
    auto identity = security::load_or_create_identity_in(home_.path() / "key", "alpha");
    ASSERT_TRUE(identity);
    made->identity = *identity;
    state_ = share_state(std::move(*made));
  }
  void TearDown() override {
    if (task_) {
      task_->abort();
      rt_.block_on(task_->join());
    }
    if (display_) XCloseDisplay(display_);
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
  bool key_down(KeySym sym) {
    char keys[32];
    XQueryKeymap(display_, keys);
    const KeyCode code = XKeysymToKeycode(display_, sym);
    return (keys[code / 8] >> (code % 8)) & 1;
  }

  std::unique_ptr<fakes::XvfbServer> xvfb_;
  Display* display_ = nullptr;
  velkaro::testing::TempDir home_;
  runtime::Runtime rt_{4};
  SharedState state_;
  EventSender events_ = runtime::broadcast_channel<ipc::messages::IpcEvent>(512);
  StatusSnapshot snapshot_ = std::make_shared<runtime::RwLock<ipc::records::DaemonStatus>>();
  runtime::BroadcastSender<proto::Message> role_ = runtime::broadcast_channel<proto::Message>(64);
  std::optional<runtime::TaskHandle> task_;
};

asio::awaitable<void> run_session(ClientSessionStart start) {
  (void)co_await client_session(std::move(start));
}

TEST_F(ClientX11Test, PlacesMovesAndPressesUntilTheInputLeaves) {
  velkaro::testing::HarnessProcess harness(home_.path() / "h");
  ClientSessionStart start{"127.0.0.1", harness.port(), state_,
                           events_,     snapshot_,      role_.subscribe()};
  task_ = runtime::spawn_task(rt_.executor(), run_session(std::move(start)), "client session");
  ASSERT_TRUE(harness.wait_for("WELCOMED"));
  ASSERT_TRUE(harness.wait_for("RECV InputEnabled"));

  harness.command("here 10 20");
  EXPECT_TRUE(eventually([&] { return pointer() == std::make_pair(10, 20); })) << pointer().first;
  harness.command("send " + hex_of(core::MouseMoveEvent{5, 3, 0}));
  EXPECT_TRUE(eventually([&] { return pointer() == std::make_pair(15, 23); })) << pointer().first;

  harness.command("send " + hex_of(core::InputEvent{core::KeyDown{0x1e, 4}}));
  EXPECT_TRUE(eventually([&] { return key_down(XK_a); }));
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(key_down(XK_a));  // held until the input leaves
  harness.command("away");
  EXPECT_TRUE(eventually([&] { return !key_down(XK_a); }));
}

}  // namespace
}  // namespace velkaro::daemon::service
