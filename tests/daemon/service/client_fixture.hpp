#pragma once

// A client session's values without a server: a daemon state in a temporary
// configuration folder, an injector that keeps its own cursor, a driven
// clock, and a record of every message the session sends to the server.

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/platform.hpp"
#include "daemon/service/client_session_values.hpp"
#include "ipc/messages/ipc_event.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::testing {

// What the injector was told, and the pointer it pretends to have.
struct CursorDesk {
  std::mutex mu;
  std::vector<std::string> calls;
  std::vector<core::InputEvent> injected;
  core::platform::Point cursor{};
  bool holding = false;

  std::vector<std::string> take_calls() {
    std::lock_guard lock(mu);
    return std::exchange(calls, {});
  }
};

class DeskInjector final : public core::platform::InputInjector {
 public:
  explicit DeskInjector(std::shared_ptr<CursorDesk> desk) : desk_(std::move(desk)) {}
  Result<void> inject(const core::InputEvent& e) override {
    std::lock_guard lock(desk_->mu);
    desk_->injected.push_back(e);
    return {};
  }
  Result<void> move_by(std::int32_t dx, std::int32_t dy) override {
    return record("move_by", dx, dy, true);
  }
  Result<void> move_relative(std::int32_t dx, std::int32_t dy) override {
    return record("move_relative", dx, dy, true);
  }
  Result<void> set_cursor_position(std::int32_t x, std::int32_t y) override {
    std::lock_guard lock(desk_->mu);
    desk_->cursor = {x, y};
    desk_->calls.push_back("place " + std::to_string(x) + " " + std::to_string(y));
    return {};
  }
  Result<core::platform::Point> cursor_position() override {
    std::lock_guard lock(desk_->mu);
    return desk_->cursor;
  }
  Result<void> set_cursor_visible(bool visible) override {
    std::lock_guard lock(desk_->mu);
    desk_->calls.push_back(visible ? "show" : "hide");
    return {};
  }
  bool pointer_held() override {
    std::lock_guard lock(desk_->mu);
    return desk_->holding;
  }

 private:
  Result<void> record(const char* what, std::int32_t dx, std::int32_t dy, bool moves) {
    std::lock_guard lock(desk_->mu);
    if (moves) desk_->cursor = {desk_->cursor.x + dx, desk_->cursor.y + dy};
    desk_->calls.push_back(std::string(what) + " " + std::to_string(dx) + " " + std::to_string(dy));
    return {};
  }
  std::shared_ptr<CursorDesk> desk_;
};

class ClientValuesTest : public ::testing::Test {
 protected:
  static constexpr core::MachineId kHere = 42;

  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    auto made = new_daemon_state("alpha");
    ASSERT_TRUE(made);
    s_.state = share_state(std::move(*made));
    s_.events = events_;
    s_.snapshot = std::make_shared<runtime::RwLock<ipc::records::DaemonStatus>>();
    s_.clock = &clock_;
    s_.send = [this](const core::protocol::Message& m) -> asio::awaitable<Result<void>> {
      std::lock_guard lock(sent_mu_);
      sent_.push_back(m);
      co_return Result<void>{};
    };
    s_.foreground = [] { return std::optional<core::platform::AppInfo>{}; };
    s_.injector.emplace(std::make_unique<DeskInjector>(desk_));
    s_.machine_id = kHere;
    s_.server_name = "desk";
    s_.peer_id = "peer-10-0-0-1-24900";
    auto [tx, rx] = runtime::unbounded_queue<clipboard::ClientClipboardEvent>();
    s_.clipboard_inbox = std::move(tx);
    inbox_ = std::move(rx);
  }

  template <typename F>
  auto with_state(F f) {
    return rt_.block_on(
        [](SharedState s, F f) -> asio::awaitable<decltype(f(std::declval<DaemonState&>()))> {
          auto guard = co_await s->write();
          co_return f(*guard);
        }(s_.state, std::move(f)));
  }

  std::vector<core::protocol::Message> take_sent() {
    std::lock_guard lock(sent_mu_);
    return std::exchange(sent_, {});
  }
  std::vector<ipc::messages::IpcEvent> take_events() {
    std::vector<ipc::messages::IpcEvent> out;
    while (auto e = event_rx_.try_receive()) out.push_back(std::move(*e));
    return out;
  }
  template <typename E>
  std::vector<E> take_events_of() {
    std::vector<E> out;
    for (auto& e : take_events()) {
      if (auto* x = std::get_if<E>(&e)) out.push_back(std::move(*x));
    }
    return out;
  }

  velkaro::testing::TempDir config_;
  runtime::Runtime rt_{4};
  runtime::ManualClock clock_;
  EventSender events_ = runtime::broadcast_channel<ipc::messages::IpcEvent>(256);
  runtime::BroadcastReceiver<ipc::messages::IpcEvent> event_rx_ = events_.subscribe();
  std::shared_ptr<CursorDesk> desk_ = std::make_shared<CursorDesk>();
  service::ClientSessionValues s_;
  runtime::Receiver<clipboard::ClientClipboardEvent> inbox_;
  std::mutex sent_mu_;
  std::vector<core::protocol::Message> sent_;
};

}  // namespace velkaro::daemon::testing
