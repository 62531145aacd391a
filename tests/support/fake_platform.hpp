#pragma once

// A platform layer for unit tests: a capture that the test feeds, an
// injector that records what it was asked to do, an enumerator that answers
// from a script, and a window table for foreground-application lookups.

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/platform/platform.hpp"
#include "core/platform/running_apps.hpp"

namespace velkaro::fakes {

using core::platform::CapturedEvent;

// What a FakeInputCapture shares with its test after the bridge owns it.
struct FakeCaptureState {
  std::mutex mu;
  std::vector<core::platform::CaptureSender> senders;  // one per successful start
  bool running = false;
  bool refuse_start = false;
  int starts = 0;
  int stops = 0;
  // The threads that handed the capture its portal segments, in order.
  std::vector<std::thread::id> segment_callers;

  // Sends on the sender of the latest start; false when there is none.
  bool feed(CapturedEvent item) {
    std::lock_guard lock(mu);
    if (senders.empty()) return false;
    return senders.back().send(std::move(item));
  }
};

class FakeInputCapture final : public core::platform::InputCapture {
 public:
  explicit FakeInputCapture(std::shared_ptr<FakeCaptureState> state) : s_(std::move(state)) {}

  Result<void> start(core::platform::CaptureSender sender) override {
    std::lock_guard lock(s_->mu);
    ++s_->starts;
    if (s_->refuse_start) return fail(core::platform::platform_error("refused"));
    if (s_->running) return {};  // the new sender is dropped here
    s_->running = true;
    s_->senders.push_back(std::move(sender));
    return {};
  }
  Result<void> stop() override {
    std::lock_guard lock(s_->mu);
    ++s_->stops;
    s_->running = false;
    s_->senders.clear();  // the capture thread's end drops its senders
    return {};
  }
  bool is_running() const override {
    std::lock_guard lock(s_->mu);
    return s_->running;
  }
  void set_remote(bool) override {}
  bool positions_pointer() const override { return false; }
  Result<void> warp_cursor(std::int32_t, std::int32_t) override { return {}; }
  void set_portal_segments(std::span<const core::PortalSegment>) override {
    std::lock_guard lock(s_->mu);
    s_->segment_callers.push_back(std::this_thread::get_id());
  }
  bool pointer_held() override { return false; }
  void set_relative(bool) override {}
  void set_hook_shortcut(std::optional<core::platform::HookShortcut>) override {}

 private:
  std::shared_ptr<FakeCaptureState> s_;
};

// Everything a RecordingInjector was asked to do, in order.
struct InjectorLog {
  std::vector<core::InputEvent> injected;
  std::vector<std::string> calls;  // "inject", "show", "hide", "move_by 1 2", ...
  bool fail_injection = false;
};

class RecordingInjector final : public core::platform::InputInjector {
 public:
  explicit RecordingInjector(std::shared_ptr<InjectorLog> log) : log_(std::move(log)) {}

  Result<void> inject(const core::InputEvent& e) override {
    log_->calls.push_back("inject");
    if (log_->fail_injection) return fail(core::platform::platform_error("SendInput failed"));
    log_->injected.push_back(e);
    return {};
  }
  Result<void> move_by(std::int32_t dx, std::int32_t dy) override {
    log_->calls.push_back("move_by " + std::to_string(dx) + " " + std::to_string(dy));
    return {};
  }
  Result<void> set_cursor_position(std::int32_t x, std::int32_t y) override {
    log_->calls.push_back("set_cursor_position " + std::to_string(x) + " " + std::to_string(y));
    return {};
  }
  Result<core::platform::Point> cursor_position() override { return core::platform::Point{}; }
  Result<void> set_cursor_visible(bool visible) override {
    log_->calls.push_back(visible ? "show" : "hide");
    return {};
  }
  bool pointer_held() override { return false; }
  Result<void> move_relative(std::int32_t dx, std::int32_t dy) override {
    log_->calls.push_back("move_relative " + std::to_string(dx) + " " + std::to_string(dy));
    return {};
  }

 private:
  std::shared_ptr<InjectorLog> log_;
};

// Answers each enumeration with the next scripted result; the last one repeats.
class ScriptedEnumerator final : public core::platform::MonitorEnumerator {
 public:
  using Answer = Result<std::vector<core::platform::PlatformMonitor>>;
  explicit ScriptedEnumerator(std::deque<Answer> script) : script_(std::move(script)) {}

  Answer enumerate_monitors() override {
    ++calls;
    if (script_.empty()) return fail(core::platform::platform_error("no script"));
    Answer a = script_.front();
    if (script_.size() > 1) script_.pop_front();
    return a;
  }
  int calls = 0;

 private:
  std::deque<Answer> script_;
};

// Windows and the application each belongs to; one may be in the foreground.
struct WindowTable {
  std::map<int, core::platform::AppInfo> windows;
  std::optional<int> foreground;
  int lookups = 0;

  std::optional<core::platform::AppInfo> foreground_app() {
    ++lookups;
    if (!foreground) return std::nullopt;
    auto it = windows.find(*foreground);
    if (it == windows.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace velkaro::fakes
