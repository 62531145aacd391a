#include "core/platform/windows/cursor_hiding.hpp"

#include <windows.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "core/platform/windows/cursor_warp.hpp"
#include "core/platform/windows/hide_position.hpp"

namespace velkaro::core::platform::windows {

namespace {

constexpr UINT kRepositionMessage = WM_APP + 1;
constexpr UINT_PTR kFollowTimer = 1;
constexpr UINT kFollowPeriodMs = 50;

std::atomic<bool> g_hide{false};
std::atomic<bool> g_follow_timer{false};
std::atomic<std::uint64_t> g_hide_position{0};
std::atomic<HWND> g_window{nullptr};

Point hide_position() { return unpack_hide_position(g_hide_position.load()); }
void store_hide_position(Point p) { g_hide_position.store(pack_hide_position(p)); }

void reposition(HWND window) {
  if (!g_hide.load()) {
    ::KillTimer(window, kFollowTimer);
    ::ShowWindow(window, SW_HIDE);
    return;
  }
  const Point corner = offset_point(hide_position(), -kHideHalfSide, -kHideHalfSide);
  ::SetWindowPos(window, HWND_TOPMOST, corner.x, corner.y, 2 * kHideHalfSide, 2 * kHideHalfSide,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
  ::SetCursor(nullptr);
  if (g_follow_timer.load()) {
    ::SetTimer(window, kFollowTimer, kFollowPeriodMs, nullptr);
  } else {
    ::KillTimer(window, kFollowTimer);
  }
}

LRESULT CALLBACK hide_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETCURSOR:
      ::SetCursor(nullptr);
      return TRUE;
    case WM_TIMER:
      if (wparam != kFollowTimer) break;
      if (g_hide.load() && g_follow_timer.load()) {
        // Another topmost window may have come over the cursor: go above it.
        POINT p{};
        if (::GetCursorPos(&p) && ::WindowFromPoint(p) != window) {
          store_hide_position({p.x, p.y});
          reposition(window);
        }
      } else {
        ::KillTimer(window, kFollowTimer);
      }
      return 0;
    case kRepositionMessage:
      reposition(window);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void run_hide_thread(std::promise<HWND>* made) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = hide_window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = L"VelkaroCursorHide";
  ::RegisterClassExW(&wc);
  const HWND window =
      ::CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
                        L"VelkaroCursorHide", L"", WS_POPUP, 0, 0, 2 * kHideHalfSide,
                        2 * kHideHalfSide, nullptr, nullptr, instance, nullptr);
  if (window != nullptr) ::SetLayeredWindowAttributes(window, 0, 1, LWA_ALPHA);
  made->set_value(window);
  if (window == nullptr) return;
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// The window, made on first use; none when it could not be made.
HWND hide_window() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::promise<HWND> made;
    auto handle = made.get_future();
    std::thread(run_hide_thread, &made).detach();
    g_window.store(handle.get());
  });
  return g_window.load();
}

void post_reposition(HWND window) { ::PostMessageW(window, kRepositionMessage, 0, 0); }

Point cursor_or_origin() { return read_cursor_position().value_or(Point{}); }

}  // namespace

namespace {

// Parks the hiding window at `at`; with `follow` its timer keeps it under
// the cursor.
void start_hiding(Point at, bool follow) {
  const HWND window = hide_window();
  if (window == nullptr) return;
  store_hide_position(at);
  g_follow_timer.store(follow);
  g_hide.store(true);
  post_reposition(window);
}

void stop_hiding() {
  g_hide.store(false);
  g_follow_timer.store(false);
  if (const HWND window = g_window.load()) post_reposition(window);
}

}  // namespace

void hide_for_remote(bool remote) {
  if (!remote) return stop_hiding();
  const std::optional<Point> warp = pending_warp();
  start_hiding(warp ? *warp : cursor_or_origin(), true);
}

void show_cursor(bool visible) {
  if (visible) return stop_hiding();
  start_hiding(cursor_or_origin(), false);
}

void follow_hidden_cursor(Point p) {
  const HWND window = g_window.load();
  if (window == nullptr) return;
  if (!outside_hide_square(p, hide_position())) return;
  store_hide_position(p);
  post_reposition(window);
}

}  // namespace velkaro::core::platform::windows
