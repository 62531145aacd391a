#include "core/platform/x11/connection_x11.hpp"

#include <unistd.h>
#include <chrono>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>

#include "core/platform/platform.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace velkaro::core::platform::x11 {
namespace {

// Xlib's default handler ends the process on any protocol error (such as a
// window that vanished between two requests); here such errors only make
// the request fail.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Likewise for a lost connection: the default prints a line and ends the
// process. With these the call that found the loss returns, and every later
// call on that connection does nothing.
int ignore_io_error(Display*) { return 0; }

// The connections that met that loss. After it, Xlib may still hold a lock
// of the connection that the call which met the loss took: a later call on
// it can wait for ever, so callers check here first.
std::mutex g_lost_mu;
std::unordered_set<const Display*> g_lost;

void keep_running(Display* d, void*) { note_connection_lost(d); }

struct InjectedNote {
  InjectedKind kind;
  unsigned detail;  // keys and buttons
  std::int32_t x;   // motion
  std::int32_t y;
  std::chrono::steady_clock::time_point at;
};

std::mutex g_notes_mu;
std::deque<InjectedNote> g_notes;

constexpr auto kNoteLifetime = std::chrono::seconds(2);
constexpr std::size_t kMaxNotes = 4096;

}  // namespace

void note_connection_lost(const Display* d) {
  std::lock_guard lock(g_lost_mu);
  g_lost.insert(d);
}

void DisplayCloser::operator()(Display* d) const {
  if (!d) return;
  {
    std::lock_guard lock(g_lost_mu);
    // Closing a lost connection can wait for ever on the lock that the
    // call which met the loss kept: its memory is left behind, only its
    // socket is closed.
    if (g_lost.erase(d) != 0) {
      ::close(ConnectionNumber(d));
#if defined(__SANITIZE_ADDRESS__)
      // Left behind on purpose: the leak checker is told so, and still
      // reports every connection that is never closed at all.
      __lsan_ignore_object(d);
#endif
      return;
    }
  }
  XCloseDisplay(d);
  // The close itself may have met the loss; the freed address may come back
  // with another connection.
  std::lock_guard lock(g_lost_mu);
  g_lost.erase(d);
}

bool connection_lost(const Display* d) {
  std::lock_guard lock(g_lost_mu);
  return g_lost.contains(d);
}

Result<DisplayPtr> open_display() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(ignore_x_error);
    XSetIOErrorHandler(ignore_io_error);
    // Xlib writes to its socket with plain write(): when the X server has
    // gone away that raises SIGPIPE, which would end the whole process
    // before the lost connection could be noticed and reported.
    std::signal(SIGPIPE, SIG_IGN);
  });
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return fail(platform_error("DISPLAY is not set"));
  Display* d = XOpenDisplay(name);
  if (!d) return fail(platform_error(std::string("Cannot open the X display ") + name));
  XSetIOErrorExitHandler(d, keep_running, nullptr);
  return DisplayPtr(d);
}

namespace {

void add_note(InjectedNote note) {
  std::lock_guard lock(g_notes_mu);
  if (g_notes.size() >= kMaxNotes) g_notes.pop_front();
  g_notes.push_back(note);
}

template <typename Match>
bool take_note(Match match) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(g_notes_mu);
  while (!g_notes.empty() && now - g_notes.front().at > kNoteLifetime) g_notes.pop_front();
  for (auto it = g_notes.begin(); it != g_notes.end(); ++it) {
    if (match(*it)) {
      g_notes.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace

void note_injected(InjectedKind kind, unsigned detail) {
  add_note({kind, detail, 0, 0, std::chrono::steady_clock::now()});
}

bool take_injected(InjectedKind kind, unsigned detail) {
  return take_note([&](const InjectedNote& n) { return n.kind == kind && n.detail == detail; });
}

void note_injected_motion(std::int32_t x, std::int32_t y) {
  add_note({InjectedKind::kMotion, 0, x, y, std::chrono::steady_clock::now()});
}

bool take_injected_motion(std::int32_t x, std::int32_t y) {
  return take_note([&](const InjectedNote& n) {
    return n.kind == InjectedKind::kMotion && n.x == x && n.y == y;
  });
}

}  // namespace velkaro::core::platform::x11
