#include "core/platform/windows/cursor_warp.hpp"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/platform/platform.hpp"
#include "core/platform/windows/win32_error.hpp"

namespace velkaro::core::platform::windows {

namespace {

struct WarpShared {
  std::mutex mu;
  CursorWarp warp;
};

// Made once and never destroyed: the warp thread and the hooks may still
// read it while the process exits.
WarpShared& shared() {
  static auto* s = new WarpShared;
  return *s;
}

// The warp thread's wake-up queue: a count of wake-ups not yet taken.
struct WakeQueue {
  std::mutex mu;
  std::condition_variable cv;
  unsigned pending = 0;
};

WakeQueue& wake_queue() {
  static auto* q = new WakeQueue;
  return *q;
}

void move_cursor(Point p) { ::SetCursorPos(p.x, p.y); }

void reapply_warp() {
  const std::optional<Point> target = pending_warp();
  if (!target) return;
  if (read_cursor_position() == target) return;
  const std::optional<Point> now_at = read_cursor_position();
  {
    std::lock_guard lock(shared().mu);
    CursorWarp& w = shared().warp;
    if (!w.recorded || w.target != *target) return;
    w.from = now_at;
  }
  move_cursor(*target);
}

void run_warp_thread() {
  WakeQueue& q = wake_queue();
  for (;;) {
    {
      std::unique_lock lock(q.mu);
      q.cv.wait(lock, [&] { return q.pending > 0; });
    }
    // Re-apply about every 5 ms until the warp is reached, too old or no
    // longer followed.
    for (;;) {
      {
        std::lock_guard lock(q.mu);
        q.pending = 0;
      }
      const auto spin_until = WarpClock::now() + std::chrono::microseconds(100);
      while (WarpClock::now() < spin_until) {
      }
      if (!pending_warp()) break;
      reapply_warp();
      std::unique_lock lock(q.mu);
      q.cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return q.pending > 0; });
    }
  }
}

}  // namespace

std::optional<Point> read_cursor_position() {
  POINT p{};
  if (!::GetCursorPos(&p)) return std::nullopt;
  return Point{p.x, p.y};
}

Result<void> warp_cursor_to(Point target) {
  const POINT pt{target.x, target.y};
  const bool followed = ::MonitorFromPoint(pt, MONITOR_DEFAULTTONULL) != nullptr &&
                        platform_flags().hooks_installed.load();
  const std::optional<Point> from = read_cursor_position();
  const auto now = WarpClock::now();
  {
    std::lock_guard lock(shared().mu);
    shared().warp = CursorWarp{true, target, from, now, false, followed};
  }
  if (!::SetCursorPos(target.x, target.y)) {
    return fail(platform_error("SetCursorPos failed: " + last_os_error_text()));
  }
  if (followed) wake_warp_thread();
  return {};
}

std::optional<Point> pending_warp() {
  const bool hooks = platform_flags().hooks_installed.load();
  std::lock_guard lock(shared().mu);
  return pending_warp_of(shared().warp, WarpClock::now(), hooks);
}

MotionClass classify_hooked_move(Point hook_point, Point cursor, Point& target) {
  const auto now = WarpClock::now();
  std::lock_guard lock(shared().mu);
  target = shared().warp.target;
  return classify_against(shared().warp, hook_point, cursor, now);
}

void wake_warp_thread() {
  static std::once_flag started;
  std::call_once(started, [] { std::thread(run_warp_thread).detach(); });
  WakeQueue& q = wake_queue();
  {
    std::lock_guard lock(q.mu);
    ++q.pending;
  }
  q.cv.notify_one();
}

}  // namespace velkaro::core::platform::windows
