// What the X11 capture reports of pointer motion, of keys around a change to
// remote input and of the hook shortcut, and what it says about pointer
// grabs, against a real X server (Xvfb, 1280x1024) driven by xdotool.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// gtest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "core/platform/platform.hpp"
#include "recording_window.hpp"
#include "xvfb.hpp"

namespace velkaro::core::platform {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kUsageA = 0x04;
constexpr std::uint16_t kUsageEsc = 41;
constexpr unsigned kEscKeycode = 9;

void xdotool(const std::string& args) {
  ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
}

class X11CaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = fakes::XvfbServer::start();
    ASSERT_NE(server_, nullptr) << "Xvfb did not start";
    auto made = platform_input_capture();
    ASSERT_TRUE(made) << made.error().text();
    capture_ = std::move(*made);
    auto [tx, rx] = capture_queue();
    rx_.emplace(std::move(rx));
    ASSERT_TRUE(capture_->start(std::move(tx)));
    for (int i = 0; i < 500 && !platform_flags().hooks_installed; ++i)
      std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(platform_flags().hooks_installed);
  }
  void TearDown() override {
    if (capture_) {
      capture_->set_remote(false);
      (void)capture_->stop();
      capture_->set_hook_shortcut(std::nullopt);
    }
    platform_flags().remote = false;
  }

  // Items until `done` says so or 5 s pass.
  template <typename Done>
  std::vector<CapturedEvent> until(Done done) {
    std::vector<CapturedEvent> got;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::optional<CapturedEvent> item;
      if (rx_->wait_for(50ms, item) != CaptureReceiver::Wait::kItem) continue;
      got.push_back(*item);
      if (done(*item)) break;
    }
    return got;
  }
  // Items until nothing comes for 300 ms.
  std::vector<CapturedEvent> quiet() {
    std::vector<CapturedEvent> got;
    std::optional<CapturedEvent> item;
    while (rx_->wait_for(300ms, item) == CaptureReceiver::Wait::kItem) got.push_back(*item);
    return got;
  }
  std::vector<Motion> motions(const std::vector<CapturedEvent>& items) {
    std::vector<Motion> out;
    for (const auto& e : items)
      if (const auto* m = std::get_if<Motion>(&e)) out.push_back(*m);
    return out;
  }
  // Places the pointer and waits until the capture has seen it settle.
  void place(int x, int y) {
    xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
    quiet();
  }
  void wait_for_keyboard_grab(RecordingWindow& win) {
    for (int i = 0; i < 200; ++i) {
      const int r = XGrabKeyboard(win.display(), win.window(), False, GrabModeAsync, GrabModeAsync,
                                  CurrentTime);
      if (r == GrabSuccess) XUngrabKeyboard(win.display(), CurrentTime);
      XSync(win.display(), False);
      if (r == AlreadyGrabbed) return;
      std::this_thread::sleep_for(20ms);
    }
    FAIL() << "the capture never grabbed the keyboard";
  }

  std::unique_ptr<fakes::XvfbServer> server_;
  std::unique_ptr<InputCapture> capture_;
  std::optional<CaptureReceiver> rx_;
};

TEST_F(X11CaptureTest, MotionCountsFromWhereThePointerWasEvenAtTheScreenEdge) {
  place(1270, 500);
  // The server stops the pointer at 1279; the move still counts whole, from
  // where it began.
  xdotool("mousemove_relative 30 0");
  const auto got =
      motions(until([](const CapturedEvent& e) { return std::holds_alternative<Motion>(e); }));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].cursor_x, 1270);
  EXPECT_EQ(got[0].cursor_y, 500);
  EXPECT_EQ(got[0].dx, 30);
  EXPECT_EQ(got[0].dy, 0);
}

TEST_F(X11CaptureTest, AnotherProgramsAbsoluteMotionCountsByItsDisplacement) {
  place(100, 100);
  // An absolute XTest motion by another client (xdotool warps instead).
  RecordingWindow other;
  ASSERT_NE(other.display(), nullptr);
  XTestFakeMotionEvent(other.display(), -1, 300, 150, CurrentTime);
  XSync(other.display(), False);
  const auto got = motions(quiet());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ((Point{got[0].cursor_x, got[0].cursor_y}), (Point{100, 100}));
  EXPECT_EQ((Point{got[0].dx, got[0].dy}), (Point{200, 50}));
}

TEST_F(X11CaptureTest, WhileRemoteEveryMotionCountsFromTheParkPointWhereThePointerStays) {
  place(400, 300);
  RecordingWindow win;
  ASSERT_NE(win.display(), nullptr);
  capture_->set_remote(true);
  wait_for_keyboard_grab(win);
  quiet();
  xdotool("mousemove_relative -- 30 -20");
  xdotool("mousemove_relative -- 30 -20");
  const auto got = motions(quiet());
  ASSERT_EQ(got.size(), 2u);
  for (const auto& m : got) {
    EXPECT_EQ((Point{m.cursor_x, m.cursor_y}), (Point{400, 300}));
    EXPECT_EQ((Point{m.dx, m.dy}), (Point{30, -20}));
  }
  EXPECT_EQ(win.pointer_at({400, 300}), (Point{400, 300}));
}

TEST_F(X11CaptureTest, WhileRemoteABurstOfMotionsIsReportedWholeAndThePointerGoesBackToPark) {
  place(400, 300);
  RecordingWindow win;
  ASSERT_NE(win.display(), nullptr);
  capture_->set_remote(true);
  wait_for_keyboard_grab(win);
  quiet();
  // Sent in one go, they reach the capture together: far more way than the
  // cursor is let drift before it is put back, and more than the screen
  // leaves on the right of the park point.
  constexpr int kMoves = 100;
  for (int i = 0; i < kMoves; ++i) XTestFakeRelativeMotionEvent(win.display(), 15, 1, CurrentTime);
  XSync(win.display(), False);
  const auto got = motions(quiet());
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kMoves));
  for (const auto& m : got) {
    EXPECT_EQ((Point{m.cursor_x, m.cursor_y}), (Point{400, 300}));
    EXPECT_EQ((Point{m.dx, m.dy}), (Point{15, 1}));
  }
  EXPECT_EQ(win.pointer_at({400, 300}), (Point{400, 300}));
}

// The input comes back on a move that takes the cursor past its drift: the
// routing places the cursor where it crossed, through the injector's own
// connection, as soon as the move reaches it, and lets the input go. The
// capture's park must not land after that placement, in rounds where the
// placement follows the move at once.
TEST_F(X11CaptureTest, APlacementMadeAsTheMoveArrivesStandsAfterTheInputComesBack) {
  auto injector = platform_input_injector();
  ASSERT_TRUE(injector);
  RecordingWindow win;
  ASSERT_NE(win.display(), nullptr);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    place(400, 300);
    capture_->set_remote(true);
    wait_for_keyboard_grab(win);
    quiet();
    XTestFakeRelativeMotionEvent(win.display(), -200, 0, CurrentTime);
    XSync(win.display(), False);
    std::optional<CapturedEvent> item;
    ASSERT_EQ(rx_->wait_for(5s, item), CaptureReceiver::Wait::kItem);
    ASSERT_TRUE(std::holds_alternative<Motion>(*item));
    ASSERT_TRUE((*injector)->set_cursor_position(1000, 500));
    capture_->set_remote(false);
    quiet();
    EXPECT_EQ(win.pointer_at({1000, 500}), (Point{1000, 500}));
  }
}

TEST_F(X11CaptureTest, ItsOwnWarpIsNotReportedAndLaterMotionCountsFromItsTarget) {
  place(100, 100);
  auto injector = platform_input_injector();
  ASSERT_TRUE(injector);
  ASSERT_TRUE((*injector)->set_cursor_position(640, 512));
  EXPECT_TRUE(motions(quiet()).empty());
  // Another program's move by the same values as the warp's target is its own.
  xdotool("mousemove_relative 5 7");
  const auto got = motions(quiet());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ((Point{got[0].cursor_x, got[0].cursor_y}), (Point{640, 512}));
  EXPECT_EQ((Point{got[0].dx, got[0].dy}), (Point{5, 7}));
}

TEST_F(X11CaptureTest, AWarpByAnotherProgramIsFollowedWithoutAnEvent) {
  place(100, 100);
  RecordingWindow win;
  ASSERT_NE(win.display(), nullptr);
  XWarpPointer(win.display(), None, DefaultRootWindow(win.display()), 0, 0, 0, 0, 700, 300);
  XSync(win.display(), False);
  std::this_thread::sleep_for(300ms);  // the capture's thread wakes at least every 100 ms
  xdotool("mousemove_relative 1 1");
  const auto got = motions(quiet());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ((Point{got[0].cursor_x, got[0].cursor_y}), (Point{700, 300}));
}

TEST_F(X11CaptureTest, AKeyPressedHereGoesUpHereAfterTheInputLeft) {
  RecordingWindow win;
  ASSERT_NE(win.display(), nullptr);
  xdotool("keydown a");
  until([](const CapturedEvent& e) { return std::holds_alternative<Passed>(e); });
  capture_->set_remote(true);
  std::this_thread::sleep_for(300ms);
  xdotool("keyup a");
  const auto got = until([](const CapturedEvent& e) { return !std::holds_alternative<Motion>(e); });
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), (CapturedEvent{Passed{KeyUp{0x1E, kUsageA}}}));
  EXPECT_EQ(win.collect({KeyRelease}, 1s, 1).size(), 1u);
  // Then the keyboard is the capture's: the next key is withheld.
  wait_for_keyboard_grab(win);
  xdotool("key b");
  const auto next =
      until([](const CapturedEvent& e) { return !std::holds_alternative<Motion>(e); });
  ASSERT_FALSE(next.empty());
  EXPECT_TRUE(std::holds_alternative<Withheld>(next.back()));
  EXPECT_TRUE(win.collect({KeyPress}, 300ms, 1).empty());
}

TEST_F(X11CaptureTest, TheHookShortcutIsWithheldFromTheLocalDesktop) {
  RecordingWindow win;
  ASSERT_NE(win.display(), nullptr);
  capture_->set_hook_shortcut(HookShortcut{kUsageEsc, 7});  // Ctrl+Alt+Shift+Esc
  std::this_thread::sleep_for(300ms);
  xdotool("key ctrl+alt+shift+Escape");
  xdotool("key a");
  const auto got = until([](const CapturedEvent& e) {
    const auto* p = std::get_if<Passed>(&e);
    const auto* up = p ? std::get_if<KeyUp>(&p->event) : nullptr;
    return up && up->usage == kUsageA;
  });
  std::vector<CapturedEvent> esc;
  for (const auto& e : got) {
    const InputEvent* ev = nullptr;
    if (const auto* w = std::get_if<Withheld>(&e)) ev = &w->event;
    if (const auto* p = std::get_if<Passed>(&e)) ev = &p->event;
    if (!ev) continue;
    const auto* down = std::get_if<KeyDown>(ev);
    const auto* up = std::get_if<KeyUp>(ev);
    if ((down && down->usage == kUsageEsc) || (up && up->usage == kUsageEsc)) esc.push_back(e);
  }
  EXPECT_EQ(esc, (std::vector<CapturedEvent>{Withheld{KeyDown{0x01, kUsageEsc}},
                                             Withheld{KeyUp{0x01, kUsageEsc}}}));
  const auto pressed = win.collect({KeyPress}, 1s, 5);
  ASSERT_FALSE(pressed.empty());
  for (const auto& e : pressed) EXPECT_NE(e.xkey.keycode, kEscKeycode);
  // Without a hook shortcut Escape reaches the window again.
  capture_->set_hook_shortcut(std::nullopt);
  std::this_thread::sleep_for(300ms);
  xdotool("key ctrl+alt+shift+Escape");
  bool esc_seen = false;
  for (const auto& e : win.collect({KeyPress}, 1s, 4)) esc_seen |= e.xkey.keycode == kEscKeycode;
  EXPECT_TRUE(esc_seen);
}

TEST_F(X11CaptureTest, PointerHeldAnswersWhetherAnotherClientGrabbedThePointer) {
  RecordingWindow win;
  ASSERT_NE(win.display(), nullptr);
  EXPECT_FALSE(capture_->pointer_held());
  ASSERT_EQ(XGrabPointer(win.display(), win.window(), False, 0, GrabModeAsync, GrabModeAsync, None,
                         None, CurrentTime),
            GrabSuccess);
  XSync(win.display(), False);
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(capture_->pointer_held());
  XUngrabPointer(win.display(), CurrentTime);
  XSync(win.display(), False);
  std::this_thread::sleep_for(150ms);
  EXPECT_FALSE(capture_->pointer_held());
}

}  // namespace
}  // namespace velkaro::core::platform
