// The Win32 layer against a real (or Wine's) window station: hooks see the
// input the injector sends, displays and applications are listed.

#include <windows.h>

#include <chrono>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/platform.hpp"
#include "core/platform/running_apps.hpp"
#include "core/platform/windows/running_apps.hpp"

namespace velkaro::core::platform {
namespace {

using std::chrono::milliseconds;

// Items until `done` holds or 3 s pass.
template <typename Done>
std::vector<CapturedEvent> receive_until(CaptureReceiver& rx, Done done) {
  std::vector<CapturedEvent> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!done(got) && std::chrono::steady_clock::now() < deadline) {
    std::optional<CapturedEvent> item;
    if (rx.wait_for(milliseconds(50), item) == CaptureReceiver::Wait::kItem) {
      got.push_back(std::move(*item));
    }
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  return got;
}

template <typename T>
bool has(const std::vector<CapturedEvent>& items, const T& wanted) {
  for (const auto& item : items) {
    if (const T* v = std::get_if<T>(&item); v != nullptr && *v == wanted) return true;
  }
  return false;
}

std::string describe(const std::vector<CapturedEvent>& items) {
  std::string out = std::to_string(items.size()) + " items:";
  for (const auto& item : items) {
    out += " tag" + std::to_string(item.index());
    if (const auto* p = std::get_if<Passed>(&item)) {
      if (const auto* k = std::get_if<KeyDown>(&p->event))
        out += "(down " + std::to_string(k->scancode) + ")";
      if (const auto* k = std::get_if<KeyUp>(&p->event))
        out += "(up " + std::to_string(k->scancode) + ")";
    }
    if (const auto* m = std::get_if<Motion>(&item)) {
      out += "(" + std::to_string(m->dx) + "," + std::to_string(m->dy) + ")";
    }
  }
  return out;
}

// Whether the hooks see input, waited for up to 3 s: the flag says they are
// installed, and an injected F24 that comes back shows that the system
// already calls them. The probe's items are dropped.
bool hooks_come_up(InputInjector& injector, CaptureReceiver& rx) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!platform_flags().hooks_installed.load()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::Sleep(10);
  }
  const Passed probe_up{KeyUp{0x76, 0x73}};
  while (std::chrono::steady_clock::now() < deadline) {
    if (!injector.inject(KeyDown{0, 0x73}) || !injector.inject(KeyUp{0, 0x73})) return false;
    std::optional<CapturedEvent> item;
    while (rx.wait_for(milliseconds(50), item) == CaptureReceiver::Wait::kItem) {
      if (std::get_if<Passed>(&*item) != nullptr && std::get<Passed>(*item) == probe_up) {
        // Whatever else the probes left behind arrives within a moment.
        while (rx.wait_for(milliseconds(50), item) == CaptureReceiver::Wait::kItem) {
        }
        return true;
      }
    }
  }
  return false;
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = platform_input_capture();
    ASSERT_TRUE(c);
    capture_ = std::move(*c);
    auto i = platform_input_injector();
    ASSERT_TRUE(i);
    injector_ = std::move(*i);
    auto [tx, rx] = capture_queue();
    rx_ = std::move(rx);
    ASSERT_TRUE(capture_->start(std::move(tx)));
    ASSERT_TRUE(hooks_come_up(*injector_, rx_)) << "the hooks do not see injected input";
  }
  void TearDown() override {
    if (capture_) {
      capture_->set_remote(false);
      EXPECT_TRUE(capture_->stop());
      EXPECT_FALSE(platform_flags().hooks_installed.load());
    }
  }

  std::unique_ptr<InputCapture> capture_;
  std::unique_ptr<InputInjector> injector_;
  CaptureReceiver rx_;
};

TEST_F(CaptureTest, InjectedKeysAndButtonsPassThroughTheHooksWhileLocal) {
  ASSERT_TRUE(injector_->inject(KeyDown{0, 0x04}));
  ASSERT_TRUE(injector_->inject(KeyUp{0, 0x04}));
  ASSERT_TRUE(injector_->inject(MouseButtonDown{MouseButton::left()}));
  ASSERT_TRUE(injector_->inject(MouseButtonUp{MouseButton::left()}));
  const Passed key_up{KeyUp{0x1E, 0x04}};
  const Passed button_up{MouseButtonUp{MouseButton::left()}};
  const auto got = receive_until(
      rx_, [&](const auto& items) { return has(items, key_up) && has(items, button_up); });
  EXPECT_TRUE(has(got, Passed{KeyDown{0x1E, 0x04}})) << describe(got);
  EXPECT_TRUE(has(got, key_up));
  EXPECT_TRUE(has(got, Passed{MouseButtonDown{MouseButton::left()}}));
  EXPECT_TRUE(has(got, button_up));
}

TEST_F(CaptureTest, WhileRemoteKeysAreWithheldAndReported) {
  capture_->set_remote(true);
  ASSERT_TRUE(injector_->inject(KeyDown{0, 0xE4}));  // right control, an extended key
  ASSERT_TRUE(injector_->inject(KeyUp{0, 0xE4}));
  const Withheld up{KeyUp{0xE01D, 0xE4}};
  const auto got = receive_until(rx_, [&](const auto& items) { return has(items, up); });
  EXPECT_TRUE(has(got, Withheld{KeyDown{0xE01D, 0xE4}}));
  EXPECT_TRUE(has(got, up));
  for (const auto& item : got) EXPECT_FALSE(std::holds_alternative<Passed>(item));
}

TEST_F(CaptureTest, InputCarryingTheCapturesMarkerIsNotReported) {
  INPUT marked[2]{};
  for (auto& in : marked) {
    in.type = INPUT_KEYBOARD;
    in.ki.wScan = 0x30;  // B
    in.ki.dwFlags = KEYEVENTF_SCANCODE;
    in.ki.dwExtraInfo = 0x56454C4B41524F31ULL;
  }
  marked[1].ki.dwFlags |= KEYEVENTF_KEYUP;
  ASSERT_EQ(::SendInput(2, marked, sizeof(INPUT)), 2u);
  // An unmarked key afterwards shows that the hook has seen both.
  ASSERT_TRUE(injector_->inject(KeyDown{0, 0x04}));
  const Passed a_down{KeyDown{0x1E, 0x04}};
  const auto got = receive_until(rx_, [&](const auto& items) { return has(items, a_down); });
  EXPECT_TRUE(has(got, a_down));
  EXPECT_FALSE(has(got, Passed{KeyDown{0x30, 0x05}}));
  EXPECT_FALSE(has(got, Passed{KeyUp{0x30, 0x05}}));
  ASSERT_TRUE(injector_->inject(KeyUp{0, 0x04}));
}

TEST_F(CaptureTest, StartingARunningCaptureKeepsTheFirstQueue) {
  auto [tx, rx] = capture_queue();
  ASSERT_TRUE(capture_->start(std::move(tx)));
  // The second queue's only sender was released: it reports closed.
  std::optional<CapturedEvent> item;
  EXPECT_EQ(rx.wait_for(milliseconds(10), item), CaptureReceiver::Wait::kClosed);
}

TEST(CaptureStopTest, StoppingACaptureThatNeverStartedSucceeds) {
  auto capture = platform_input_capture();
  ASSERT_TRUE(capture);
  EXPECT_TRUE((*capture)->stop());
  EXPECT_FALSE((*capture)->is_running());
}

TEST(InjectorTest, MovesAddUpAndButtonsOfOtherNumbersAreDropped) {
  auto injector = platform_input_injector();
  ASSERT_TRUE(injector);
  InputInjector& i = **injector;
  ASSERT_TRUE(i.set_cursor_position(100, 100));
  ASSERT_TRUE(i.move_by(10, 5));
  ASSERT_TRUE(i.move_by(10, 5));
  const auto at = i.cursor_position();
  ASSERT_TRUE(at);
  EXPECT_EQ(*at, (Point{120, 110}));
  EXPECT_TRUE(i.inject(MouseButtonDown{MouseButton::other(9)}));
  EXPECT_TRUE(i.inject(KeyDown{0, std::nullopt}));
  EXPECT_TRUE(i.inject(KeyDown{0, 0x48}));  // Pause has no scan code here
  EXPECT_TRUE(i.inject(Scroll{0.0, 0.0}));
  EXPECT_TRUE(i.set_cursor_visible(true));
}

TEST(DisplayEnumerationTest, ListsAtLeastOnePrimaryDisplayWithItsDeviceName) {
  auto enumerator = platform_monitor_enumerator();
  ASSERT_TRUE(enumerator);
  const auto monitors = (*enumerator)->enumerate_monitors();
  ASSERT_TRUE(monitors) << monitors.error().text();
  ASSERT_FALSE(monitors->empty());
  int primaries = 0;
  for (const auto& m : *monitors) {
    primaries += m.is_primary ? 1 : 0;
    ASSERT_TRUE(m.device_name);
    EXPECT_TRUE(m.device_name->starts_with("\\\\.\\")) << *m.device_name;
    EXPECT_FALSE(m.name.starts_with("\\")) << m.name;
    EXPECT_FALSE(m.id.empty());
    EXPECT_GT(m.width, 0u);
    EXPECT_GT(m.scale, 0.0);
  }
  EXPECT_EQ(primaries, 1);
}

TEST(RunningAppsTest, ListsTheApplicationOfATitledVisibleWindowOnce) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = instance;
  wc.lpszClassName = L"VelkaroAppsProbe";
  ::RegisterClassW(&wc);
  std::vector<HWND> windows;
  for (int i = 0; i < 2; ++i) {
    const HWND w = ::CreateWindowExW(0, L"VelkaroAppsProbe", L"probe", WS_OVERLAPPEDWINDOW, 0, 0,
                                     100, 100, nullptr, nullptr, instance, nullptr);
    if (w == nullptr) break;
    ::ShowWindow(w, SW_SHOWNOACTIVATE);
    windows.push_back(w);
  }
  const auto apps = list_running_apps();
  int own = 0;
  for (const auto& app : apps) {
    if (app.id == "platform_windows_live_test.exe") {
      ++own;
      EXPECT_EQ(app.name, "platform_windows_live_test");  // no version resource
    }
    EXPECT_FALSE(app.id.starts_with("velkaro"));
  }
  for (HWND w : windows) ::DestroyWindow(w);
  // Wine without a display driver makes no top-level windows at all.
  if (windows.size() < 2) GTEST_SKIP() << "this desktop makes no top-level windows";
  EXPECT_EQ(own, 1);
}

TEST(ForegroundAppTest, AnswersWithoutAWindowAndNamesByLowerCaseFileName) {
  // Under a desktop without windows there is no foreground application; on
  // a real desktop there is one whose id is a lower-case file name.
  if (const auto app = foreground_app()) {
    EXPECT_FALSE(app->id.empty());
    EXPECT_EQ(app->id, windows::lower_case(app->id));
  }
}

}  // namespace
}  // namespace velkaro::core::platform
