#pragma once

// The commands against a scripted daemon on a multi-threaded runtime, with
// the settings file and the autostart folder in a temporary configuration
// folder and a daemon child that only records what is done to it.

#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fake_daemon.hpp"
#include "fake_daemon_options.hpp"
#include "fake_shell.hpp"
#include "ipc/json/text_reader.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "temp_dir.hpp"
#include "ui/app/app_state.hpp"
#include "ui/commands/command_call.hpp"
#include "ui/commands/command_context.hpp"
#include "ui/commands/daemon_process.hpp"
#include "ui/commands/dispatch_command.hpp"
#include "ui/shell/child_process.hpp"
#include "ui/updates/updates.hpp"

namespace velkaro::ui::commands {

// A daemon child that is never started: it notes each start and kill.
class RecordingDaemonProcess final : public DaemonProcess {
 public:
  asio::awaitable<Result<void>> ensure_daemon(std::vector<std::string> args) override {
    starts.push_back(std::move(args));
    if (start_failure) co_return fail(*start_failure);
    co_return Result<void>{};
  }
  void kill_sidecar(app::SidecarChild child) override {
    (void)child.kill();
    ++kills;
  }
  Result<void> set_job_lifecycle(app::SidecarJob&, app::DaemonLifecycleMode) override {
    ++job_changes;
    return {};
  }
  std::vector<std::vector<std::string>> starts;
  std::optional<std::string> start_failure;
  int kills = 0;
  int job_changes = 0;
};

// Points XDG_CONFIG_HOME at a fresh folder for the life of the object.
class ConfigHome {
 public:
  ConfigHome() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  }
  ~ConfigHome() {
    if (old_) {
      ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  testing::TempDir dir_;
  std::optional<std::string> old_;
};

class CommandFixture : public ::testing::Test {
 protected:
  ClientOptions options() { return testing::fake_daemon_options(daemon_, clock_); }

  // Dispatches `name` with `args` (a JSON text) and waits for its answer;
  // nothing when the name is no command.
  std::optional<CommandOutcome> call(std::string_view name, std::string_view args = "{}") {
    auto parsed = ipc::json::parse_json(args);
    EXPECT_TRUE(parsed) << args;
    auto promise = std::make_shared<std::promise<CommandOutcome>>();
    auto answered = promise->get_future();
    CommandCall call{
        std::string(name), parsed ? std::move(*parsed) : ipc::json::Value{},
        ReplyPath([promise](CommandOutcome outcome) { promise->set_value(std::move(outcome)); })};
    if (!dispatch_command(context_, call)) return std::nullopt;
    // Bounded, so that a command that never answers fails instead of hanging.
    if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << name << " did not answer";
      return std::nullopt;
    }
    return answered.get();
  }

  void TearDown() override {
    // The shared client goes before the runtime, so its tasks end on it.
    runtime_.block_on([](ClientSlot& slot) -> asio::awaitable<void> {
      auto holder = slot.holder();
      auto held = co_await holder->lock();
      held->reset();
    }(state_.client_slot));
    runtime_.wind_down(std::chrono::seconds(1));
    state_.sidecar_child.with([](std::optional<app::SidecarChild>& child) {
      if (child) (void)child->kill();
    });
  }

  // Holds a real child (a sleeping process) as the daemon's sidecar.
  void hold_child() {
    auto spawned = shell::spawn_child({"/bin/sleep", {"60"}});
    ASSERT_TRUE(spawned) << spawned.error().text();
    pids_.push_back(spawned->child.pid());
    state_.sidecar_child.set(std::move(spawned->child));
  }
  bool child_held() {
    return state_.sidecar_child.with(
        [](const std::optional<app::SidecarChild>& child) { return child.has_value(); });
  }

  // The outcome as the page receives it: {"ok":…} or {"error":…}.
  std::string reply(std::string_view name, std::string_view args = "{}") {
    auto outcome = call(name, args);
    return outcome ? reply_envelope(*outcome) : "not handled";
  }

  // Lines the daemon received after the authentication lines.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const auto& line : daemon_.lines()) {
      if (line.text != daemon_.auth_line()) out.push_back(line.text);
    }
    return out;
  }

  ConfigHome home_;
  testing::FakeDaemon daemon_;
  runtime::ManualClock clock_;
  runtime::Runtime runtime_{4};
  app::AppState state_{app::DaemonLifecycleMode::kShutdownWithApp, options()};
  testing::FakeShell shell_;
  std::unique_ptr<updates::Updates> updates_ = updates::new_update_state("1.2.3", {}, "");
  RecordingDaemonProcess process_;
  std::vector<std::uint32_t> pids_;
  CommandContext context_{state_, shell_, *updates_, runtime_.executor(), process_, nullptr};
};

}  // namespace velkaro::ui::commands
