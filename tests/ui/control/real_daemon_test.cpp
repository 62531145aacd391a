// The shared client against the real daemon, in a private network with a
// home folder of its own.

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "build_paths.hpp"
#include "command_run.hpp"
#include "daemon_child.hpp"
#include "ipc/client/port_probe.hpp"
#include "private_network.hpp"
#include "runtime/runtime.hpp"
#include "temp_dir.hpp"
#include "ui/control/client_slot.hpp"
#include "ui/control/request_helpers.hpp"

namespace velkaro::ui {
namespace {

using namespace std::chrono_literals;
namespace msg = ipc::messages;

// The next inputEnabledChanged event the shared client has queued.
asio::awaitable<std::optional<msg::IpcEvent>> input_enabled_changed(ClientSlot& slot) {
  auto holder = slot.holder();
  auto held = co_await holder->lock();
  if (!*held) co_return std::nullopt;
  auto events = co_await (*held)->events()->lock();
  for (;;) {
    auto next = co_await events->receive();
    if (!next || std::holds_alternative<msg::event::InputEnabledChanged>(*next)) co_return next;
  }
}

class RealDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Before the runtime's threads exist: they inherit the namespace.
    if (!testing::enter_private_network()) GTEST_SKIP() << "needs a private network namespace";
    runtime_.emplace(4);
    slot_.emplace(options());
    pid_ = testing::start_daemon_child({"--name", "N"}, home_.path(), home_.path() / "out.log",
                                       home_.path() / "err.log");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!(std::filesystem::exists(token_path()) &&
             runtime_->block_on(ipc::client::daemon_port_answers(ipc::kIpcAddress)))) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "the daemon did not start:\n"
          << testing::read_text(home_.path() / "out.log")
          << testing::read_text(home_.path() / "err.log");
      std::this_thread::sleep_for(20ms);
    }
  }

  void TearDown() override {
    if (pid_ > 0 && ::kill(pid_, 0) == 0) {
      ::kill(pid_, SIGTERM);
      testing::wait_child(pid_);
    }
  }

  std::filesystem::path token_path() const {
    return home_.path() / ".config" / "velkaro" / "ipc.token";
  }

  ClientOptions options() const {
    ClientOptions o;
    o.connect.token_path = token_path();
    return o;
  }

  testing::TempDir home_;
  pid_t pid_ = -1;
  std::optional<runtime::Runtime> runtime_;
  std::optional<ClientSlot> slot_;
};

TEST_F(RealDaemonTest, ReadsTheStatusGetsTheDaemonsRefusalAndQueuesItsEvents) {
  auto status = runtime_->block_on([&]() -> asio::awaitable<Result<ipc::records::DaemonStatus>> {
    auto holder = slot_->holder();
    auto held = co_await holder->lock();
    co_return co_await request_status(*held, slot_->options());
  }());
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(status->machine_name, "N");

  auto refused = runtime_->block_on(send_setter_request(*slot_, msg::request::SetCopyLimit{0}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "The largest copy has to be at least 1 MB");

  // Another client flips input sharing; the shared client hears of it.
  const auto ctl = testing::run_command(
      "printf '%s\\n' '{\"kind\":\"request\",\"type\":\"toggleInputEnabled\"}' | HOME=" +
      home_.path().string() + " " + build_paths::binary_dir() + "/tools/velkaro-ctl/velkaro-ctl");
  ASSERT_EQ(ctl.exit_code, 0) << ctl.output;
  auto event =
      asio::co_spawn(runtime_->executor(), input_enabled_changed(*slot_), asio::use_future);
  ASSERT_EQ(event.wait_for(20s), std::future_status::ready);
  auto changed = event.get();
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, msg::IpcEvent{msg::event::InputEnabledChanged{!status->input_enabled}});
}

TEST_F(RealDaemonTest, StoppingTheDaemonWaitsUntilItsPortIsClosed) {
  runtime_->block_on(stop_daemon_and_wait(slot_->options()));
  EXPECT_FALSE(runtime_->block_on(ipc::client::daemon_port_answers(ipc::kIpcAddress)));
  const auto end = testing::wait_child(std::exchange(pid_, -1));
  EXPECT_EQ(end.exit_code, 0);
}

}  // namespace
}  // namespace velkaro::ui
