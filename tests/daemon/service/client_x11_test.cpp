// A client session injecting its server's input into a real X server
// (Xvfb), with peer-harness as the server in a network of the test's own.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/platform/platform.hpp"
#include "daemon/security/identity.hpp"
#include "daemon/service/client_session.hpp"
#include "harness_process.hpp"
#include "private_network.hpp"
#include "runtime/broadcast.hpp"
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

const auto* const kPrivateNetwork = velkaro::testing::add_private_network();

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

// What the session told the desktop program about the input and the server,
// with the key releases the injector saw noted where they fell among them.
class EventOrder {
 public:
  explicit EventOrder(runtime::BroadcastReceiver<ipc::messages::IpcEvent> rx)
      : rx_(std::move(rx)) {}
  void note(std::string what) {
    std::lock_guard lock(mu_);
    drain();
    seen_.push_back(std::move(what));
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mu_);
    drain();
    return seen_;
  }

 private:
  void drain() {
    while (true) {
      auto e = rx_.try_receive();
      if (!e) {
        if (e.error().kind == runtime::BroadcastError::Kind::kLagged) continue;
        return;
      }
      if (auto* moved = std::get_if<ipc::messages::event::InputTransferChanged>(&*e)) {
        seen_.push_back(fmt::format("inputTransferChanged {}", moved->transferred));
      } else if (std::holds_alternative<ipc::messages::event::DisconnectedFromServer>(*e)) {
        seen_.push_back("disconnectedFromServer");
      }
    }
  }
  std::mutex mu_;
  runtime::BroadcastReceiver<ipc::messages::IpcEvent> rx_;
  std::vector<std::string> seen_;
};

class OrderNotingInjector final : public core::platform::InputInjector {
 public:
  OrderNotingInjector(std::unique_ptr<core::platform::InputInjector> x11,
                      std::shared_ptr<EventOrder> order)
      : x11_(std::move(x11)), order_(std::move(order)) {}
  Result<void> inject(const core::InputEvent& e) override {
    if (std::holds_alternative<core::KeyUp>(e)) order_->note("key up");
    return x11_->inject(e);
  }
  Result<void> move_by(std::int32_t dx, std::int32_t dy) override { return x11_->move_by(dx, dy); }
  Result<void> set_cursor_position(std::int32_t x, std::int32_t y) override {
    return x11_->set_cursor_position(x, y);
  }
  Result<core::platform::Point> cursor_position() override { return x11_->cursor_position(); }
  Result<void> set_cursor_visible(bool visible) override {
    return x11_->set_cursor_visible(visible);
  }
  bool pointer_held() override { return x11_->pointer_held(); }
  Result<void> move_relative(std::int32_t dx, std::int32_t dy) override {
    return x11_->move_relative(dx, dy);
  }

 private:
  std::unique_ptr<core::platform::InputInjector> x11_;
  std::shared_ptr<EventOrder> order_;
};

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

// A server that dies while this machine has the input: what it held here
// is let go, and the desktop program learns that the input left before it
// learns that the server is gone.
TEST_F(ClientX11Test, AServerThatDiesWithTheInputHereLeavesNothingHeldAndSaysSo) {
  auto order = std::make_shared<EventOrder>(events_.subscribe());
  velkaro::testing::HarnessProcess harness(home_.path() / "h");
  const auto port = harness.port();
  rt_.block_on([](SharedState state, std::uint16_t port) -> asio::awaitable<void> {
    auto guard = co_await state->write();
    guard->connected_server = ipc::records::DiscoveredServer{"desk-id", "desk", "127.0.0.1", port};
  }(state_, port));
  ClientSessionStart start{"127.0.0.1", port, state_, events_, snapshot_, role_.subscribe()};
  start.make_injector = [order]() -> Result<input::ClientInjector> {
    auto x11 = core::platform::platform_input_injector();
    if (!x11) return fail(std::move(x11).error());
    return input::ClientInjector(std::make_unique<OrderNotingInjector>(std::move(*x11), order));
  };
  task_ = runtime::spawn_task(rt_.executor(), run_session(std::move(start)), "client session");
  ASSERT_TRUE(harness.wait_for("WELCOMED"));
  ASSERT_TRUE(harness.wait_for("RECV InputEnabled"));

  harness.command("here 10 20");
  harness.command("send " + hex_of(core::InputEvent{core::KeyDown{0x1e, 4}}));
  ASSERT_TRUE(eventually([&] { return key_down(XK_a); }));
  harness.kill();

  ASSERT_TRUE(eventually([&] {
    const auto seen = order->seen();
    return std::ranges::count(seen, "disconnectedFromServer") == 1 && !key_down(XK_a);
  }));
  EXPECT_EQ(order->seen(),
            (std::vector<std::string>{"inputTransferChanged true", "key up",
                                      "inputTransferChanged false", "disconnectedFromServer"}));
  const bool transferred = rt_.block_on([](StatusSnapshot snapshot) -> asio::awaitable<bool> {
    auto status = co_await snapshot->read();
    co_return status->input_transferred;
  }(snapshot_));
  EXPECT_FALSE(transferred);
}

}  // namespace
}  // namespace velkaro::daemon::service
