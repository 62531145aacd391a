// The X11 layer against a real X server (Xvfb) that each test starts.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// gtest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "core/platform/platform.hpp"
#include "core/platform/running_apps.hpp"
#include "recording_window.hpp"
#include "xvfb.hpp"

namespace velkaro::core::platform {
namespace {

using namespace std::chrono_literals;

int run(const std::string& command) { return std::system(command.c_str()); }

class X11LayerTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = fakes::XvfbServer::start();
    ASSERT_NE(server_, nullptr) << "Xvfb did not start";
  }
  void TearDown() override { platform_flags().remote = false; }

  // Items of the capture queue until `done` says so or 5 s pass.
  template <typename Done>
  std::vector<CapturedEvent> drain(CaptureReceiver& rx, Done done) {
    std::vector<CapturedEvent> got;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::optional<CapturedEvent> item;
      if (rx.wait_for(50ms, item) != CaptureReceiver::Wait::kItem) continue;
      got.push_back(*item);
      if (done(*item)) break;
    }
    return got;
  }

  static bool wait_for_capture() {
    for (int i = 0; i < 500 && !platform_flags().hooks_installed; ++i)
      std::this_thread::sleep_for(10ms);
    return platform_flags().hooks_installed;
  }

  std::unique_ptr<fakes::XvfbServer> server_;
};

bool is_key_up(const CapturedEvent& e, std::uint16_t usage) {
  auto up = [usage](const InputEvent& i) {
    const auto* k = std::get_if<KeyUp>(&i);
    return k && k->usage == usage;
  };
  if (const auto* p = std::get_if<Passed>(&e)) return up(p->event);
  if (const auto* w = std::get_if<Withheld>(&e)) return up(w->event);
  return false;
}

TEST_F(X11LayerTest, InjectionMovesThePointerAndTypesIntoTheFocusedWindow) {
  RecordingWindow win;
  ASSERT_NE(win.display(), nullptr);
  auto injector = platform_input_injector();
  ASSERT_TRUE(injector) << injector.error().text();
  auto& inj = **injector;

  ASSERT_TRUE(inj.set_cursor_position(50, 60));
  ASSERT_TRUE(inj.move_by(5, 5));
  ASSERT_TRUE(inj.move_by(5, 5));  // adds up from where the injector put it
  EXPECT_EQ(win.pointer_at({60, 70}), (Point{60, 70}));
  ASSERT_TRUE(inj.move_by(5000, 0));  // stops at the display's last column
  EXPECT_EQ(win.pointer_at({1279, 70}), (Point{1279, 70}));
  ASSERT_TRUE(inj.set_cursor_position(50, 60));
  ASSERT_EQ(win.pointer_at({50, 60}), (Point{50, 60}));

  ASSERT_TRUE(inj.inject(KeyDown{0, 0x04}));
  ASSERT_TRUE(inj.inject(KeyUp{0, 0x04}));
  ASSERT_TRUE(inj.inject(KeyDown{0, 0x48}));  // no row: dropped, still success
  const auto keys = win.collect({KeyPress, KeyRelease}, 2s, 3);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].type, KeyPress);
  EXPECT_EQ(keys[0].xkey.keycode, 38u);  // the A key
  EXPECT_EQ(keys[1].type, KeyRelease);

  ASSERT_TRUE(inj.inject(MouseButtonDown{MouseButton::left()}));
  ASSERT_TRUE(inj.inject(MouseButtonUp{MouseButton::left()}));
  // Half a notch twice: one wheel press once the two halves add up.
  ASSERT_TRUE(inj.inject(Scroll{0.0, 0.5}));
  ASSERT_TRUE(inj.inject(Scroll{0.0, 0.5}));
  const auto buttons = win.collect({ButtonPress}, 2s, 3);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0].xbutton.button, 1u);
  EXPECT_EQ(buttons[1].xbutton.button, 4u);
}

TEST_F(X11LayerTest, CaptureReportsKeysOfOtherProgramsButNotItsOwnInjections) {
  auto capture = platform_input_capture();
  ASSERT_TRUE(capture) << capture.error().text();
  auto injector = platform_input_injector();
  ASSERT_TRUE(injector);
  auto [tx, rx] = capture_queue();
  ASSERT_TRUE((*capture)->start(std::move(tx)));
  ASSERT_TRUE(wait_for_capture());

  ASSERT_TRUE((*injector)->inject(KeyDown{0, 0x05}));
  ASSERT_TRUE((*injector)->inject(KeyUp{0, 0x05}));
  ASSERT_TRUE((*injector)->set_cursor_position(10, 10));
  ASSERT_EQ(run("xdotool key a"), 0);
  const auto got = drain(rx, [](const CapturedEvent& e) { return is_key_up(e, 0x04); });
  ASSERT_TRUE((*capture)->stop());

  const std::vector<CapturedEvent> expected{Passed{KeyDown{0x1E, 0x04}}, Passed{KeyUp{0x1E, 0x04}}};
  EXPECT_EQ(got, expected);
}

TEST_F(X11LayerTest, WhileRemoteNoLocalWindowSeesAKeyAndCaptureWithholdsIt) {
  RecordingWindow win;
  ASSERT_NE(win.display(), nullptr);
  auto capture = platform_input_capture();
  ASSERT_TRUE(capture);
  auto [tx, rx] = capture_queue();
  ASSERT_TRUE((*capture)->start(std::move(tx)));
  ASSERT_TRUE(wait_for_capture());
  (*capture)->set_remote(true);

  // The capture holds the keyboard once another client can no longer grab it.
  bool grabbed = false;
  for (int i = 0; i < 200 && !grabbed; ++i) {
    const int r = XGrabKeyboard(win.display(), win.window(), False, GrabModeAsync, GrabModeAsync,
                                CurrentTime);
    if (r == GrabSuccess) XUngrabKeyboard(win.display(), CurrentTime);
    XSync(win.display(), False);
    grabbed = r == AlreadyGrabbed;
    if (!grabbed) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(grabbed);

  ASSERT_EQ(run("xdotool key a"), 0);
  const auto got = drain(rx, [](const CapturedEvent& e) { return is_key_up(e, 0x04); });
  EXPECT_TRUE(win.collect({KeyPress}, 300ms, 1).empty());
  (*capture)->set_remote(false);
  ASSERT_TRUE((*capture)->stop());

  const std::vector<CapturedEvent> expected{Withheld{KeyDown{0x1E, 0x04}},
                                            Withheld{KeyUp{0x1E, 0x04}}};
  EXPECT_EQ(got, expected);
}

TEST_F(X11LayerTest, CaptureEndsWhenTheServerGoesAway) {
  auto capture = platform_input_capture();
  ASSERT_TRUE(capture);
  auto [tx, rx] = capture_queue();
  ASSERT_TRUE((*capture)->start(std::move(tx)));
  ASSERT_TRUE(wait_for_capture());
  server_->stop();
  const auto got =
      drain(rx, [](const CapturedEvent& e) { return std::holds_alternative<Ended>(e); });
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(std::holds_alternative<Ended>(got.back()));
  std::optional<CapturedEvent> item;
  EXPECT_EQ(rx.wait_for(2s, item), CaptureReceiver::Wait::kClosed);
  ASSERT_TRUE((*capture)->stop());
}

// The call that meets the loss runs on one thread and the close on another,
// as the session's runtime does it; the close must not wait for a lock that
// the first call's thread kept.
TEST_F(X11LayerTest, AnInjectorWhoseServerWentAwayFailsAndClosesWithoutWaiting) {
  auto injector = platform_input_injector();
  ASSERT_TRUE(injector);
  ASSERT_TRUE((*injector)->set_cursor_visible(false));
  ASSERT_TRUE((*injector)->inject(KeyDown{0x1E, 0x04}));
  server_->stop();
  std::thread([&] {
    for (int i = 0; i < 100 && (*injector)->inject(KeyUp{0x1E, 0x04}); ++i)
      std::this_thread::sleep_for(10ms);
  }).join();
  for (const auto& later : {(*injector)->set_cursor_visible(true),
                            (*injector)->inject(KeyUp{0x1E, 0x04}), (*injector)->move_by(1, 1)}) {
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().text(), "Platform error: The X connection was lost");
  }
  auto closed = std::make_shared<std::promise<void>>();
  auto done = closed->get_future();
  std::thread([closed, lost = std::move(*injector)]() mutable {
    lost.reset();
    closed->set_value();
  }).detach();
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready) << "closing the lost connection waits";
}

TEST_F(X11LayerTest, EnumerationSeesMonitorsAddedWithXrandr) {
  auto enumerator = platform_monitor_enumerator();
  ASSERT_TRUE(enumerator);
  auto before = (*enumerator)->enumerate_monitors();
  ASSERT_TRUE(before) << before.error().text();
  ASSERT_EQ(before->size(), 1u);
  EXPECT_EQ((*before)[0].width, 1280u);
  EXPECT_EQ((*before)[0].height, 1024u);

  ASSERT_EQ(run("xrandr --setmonitor velkaro-right 640/170x1024/270+640+0 none"), 0);
  auto after = (*enumerator)->enumerate_monitors();
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 2u);
  const auto it = std::find_if(after->begin(), after->end(),
                               [](const PlatformMonitor& m) { return m.name == "velkaro-right"; });
  ASSERT_NE(it, after->end());
  const auto& added = *it;
  EXPECT_EQ(added.name, "velkaro-right");
  EXPECT_EQ(added.id, "velkaro-right");
  EXPECT_EQ(added.x, 640);
  EXPECT_EQ(added.width, 640u);
  EXPECT_EQ(added.height, 1024u);
  EXPECT_EQ(added.scale, 1.0);
}

TEST_F(X11LayerTest, TheInjectorKeepsMovesInsideTheDisplaysTheCheckListedLast) {
  RecordingWindow win;
  ASSERT_NE(win.display(), nullptr);
  auto injector = platform_input_injector();
  ASSERT_TRUE(injector);
  auto& inj = **injector;
  auto enumerator = platform_monitor_enumerator();
  ASSERT_TRUE(enumerator);
  ASSERT_TRUE(inj.set_cursor_position(50, 60));
  ASSERT_TRUE(inj.move_by(5000, 0));
  EXPECT_EQ(win.pointer_at({1279, 60}), (Point{1279, 60}));

  // The screen's left half becomes its only display; the next move after
  // the display check listed it stays inside it.
  ASSERT_EQ(run("xrandr --setmonitor velkaro-left 640/170x1024/270+0+0 screen"), 0);
  ASSERT_TRUE((*enumerator)->enumerate_monitors());
  ASSERT_TRUE(inj.set_cursor_position(50, 60));
  ASSERT_TRUE(inj.move_by(5000, 0));
  EXPECT_EQ(win.pointer_at({639, 60}), (Point{639, 60}));
}

TEST_F(X11LayerTest, RunningApplicationsComeFromTheClientList) {
  RecordingWindow win;
  Display* d = win.display();
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  XStoreName(d, win.window(), "recording");
  const unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(d, win.window(), XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  const unsigned long w = win.window();
  XChangeProperty(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&w), 1);
  XChangeProperty(d, root, XInternAtom(d, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&w), 1);
  XSync(d, False);

  const AppInfo self{"core_platform_x11_test", "core_platform_x11_test"};
  EXPECT_EQ(list_running_apps(), std::vector<AppInfo>{self});
  EXPECT_EQ(foreground_app(), self);
}

TEST(X11WithoutDisplayTest, FactoriesSayThatDisplayIsNotSet) {
  unsetenv("DISPLAY");
  const std::string expected = "Platform error: DISPLAY is not set";
  auto e = platform_monitor_enumerator();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(), expected);
  auto c = platform_input_capture();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().text(), expected);
  auto i = platform_input_injector();
  ASSERT_FALSE(i);
  EXPECT_EQ(i.error().text(), expected);
  EXPECT_TRUE(list_running_apps().empty());
  EXPECT_EQ(foreground_app(), std::nullopt);
}

}  // namespace
}  // namespace velkaro::core::platform
