#pragma once

// The tray over the recording shell, against a scripted daemon on a
// multi-threaded runtime, with time driven by hand. The daemon child's
// routines only note what is asked of them.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_daemon.hpp"
#include "fake_daemon_options.hpp"
#include "fake_shell.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "ui/control/request_helpers.hpp"
#include "ui/tray/tray_icon.hpp"

namespace velkaro::ui::tray {

class TrayFixture : public ::testing::Test {
 protected:
  ClientOptions options() { return testing::fake_daemon_options(daemon_, clock_); }

  TrayApp tray() {
    TrayApp app{state_, shell_, memory_, runtime_.executor(), {}, {}, {}};
    app.ensure_daemon = [this]() -> asio::awaitable<Result<void>> {
      starts_.push_back(daemon_closed_.load());
      if (start_failure_) co_return fail(*start_failure_);
      co_return Result<void>{};
    };
    app.kill_daemon_sidecar = [this] { ++kills_; };
    app.render_glyph = [this](TrayGlyphState s) -> Result<shell::TrayPicture> {
      drawn_.push_back(s);
      return shell::TrayPicture{1, {s, s, s, 255}};
    };
    return app;
  }

  void refresh() { runtime_.block_on(refresh_tray_status(tray())); }

  // Runs `task` on the runtime, moving the clock on whenever everything
  // waits on it, until it ends.
  void drive(asio::awaitable<void> task,
             std::chrono::milliseconds step = std::chrono::milliseconds(50),
             const std::function<void()>& each_step = {}) {
    std::promise<void> done;
    auto ended = done.get_future();
    asio::co_spawn(runtime_.executor(), std::move(task),
                   [&](std::exception_ptr) { done.set_value(); });
    for (int i = 0; i < 100000; ++i) {
      if (ended.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready) return;
      if (clock_.sleepers() > 0) {
        clock_.advance(step);
        if (each_step) each_step();
      }
    }
    ADD_FAILURE() << "the task did not end";
  }

  bool holder_empty() {
    return runtime_.block_on([](ClientSlot& slot) -> asio::awaitable<bool> {
      auto holder = slot.holder();
      auto held = co_await holder->lock();
      co_return !held->has_value();
    }(state_.client_slot));
  }

  void TearDown() override {
    runtime_.block_on([](ClientSlot& slot) -> asio::awaitable<void> {
      auto holder = slot.holder();
      auto held = co_await holder->lock();
      held->reset();
    }(state_.client_slot));
    runtime_.wind_down(std::chrono::seconds(1));
  }

  testing::FakeDaemon daemon_;
  runtime::Runtime runtime_{4};
  // After the runtime: the clock wakes its sleepers (the tray loop's) on
  // the runtime when it goes.
  runtime::ManualClock clock_;
  app::AppState state_{app::DaemonLifecycleMode::kShutdownWithApp, options()};
  testing::FakeShell shell_;
  TrayMemory memory_;
  std::vector<TrayGlyphState> drawn_;
  std::vector<bool> starts_;  // whether the old daemon had closed at each start
  std::atomic<bool> daemon_closed_{false};
  int kills_ = 0;
  std::optional<std::string> start_failure_;
};

}  // namespace velkaro::ui::tray
