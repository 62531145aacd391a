#pragma once
// The real-display side of the latency bench: Xvfb servers of its own,
// pointer motion put on a display with XTest, and XI2 raw motion noticed on
// a display, each with the instant it happened.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace e2e_x11 {

// An Xvfb of 1280x1024 on a display number it picks itself; -1 when none
// could be started. With `cpu` >= 0 it runs on that processor only.
struct Xvfb {
  pid_t pid = -1;
  int display = -1;
  std::string name() const { return ":" + std::to_string(display); }
};

inline Xvfb start_xvfb(int cpu = -1) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::close(fds[0]);
    if (cpu >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu, &set);
      if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(127);
    }
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const std::string fd = std::to_string(fds[1]);
    // -noreset: otherwise the server resets whenever its last client goes,
    // and a connection opened during the reset is refused or dropped (the
    // bench opens and closes each display once before it measures).
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) {
    ::kill(pid, SIGKILL);
    return {};
  }
  return {pid, std::stoi(number)};
}

inline void stop_xvfb(const Xvfb& x) {
  if (x.pid > 0) ::kill(x.pid, SIGTERM);
}

// Selects XI2 raw motion of every master device on the root window.
inline bool select_raw_motion(Display* d) {
  int opcode = 0;
  int event = 0;
  int error = 0;
  if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) return false;
  int major = 2;
  int minor = 2;
  if (XIQueryVersion(d, &major, &minor) != Success) return false;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawMotion);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
  XSync(d, False);
  return true;
}

// Whether `ev` is a raw motion (its data is freed again).
inline bool is_raw_motion(Display* d, XEvent& ev) {
  if (ev.type != GenericEvent) return false;
  if (!XGetEventData(d, &ev.xcookie)) return false;
  const bool motion = ev.xcookie.evtype == XI_RawMotion;
  XFreeEventData(d, &ev.xcookie);
  return motion;
}

// Calls `noted` with the instant of every raw motion on the display until
// `stop` is set; runs on a thread of its own.
template <typename Now, typename Noted>
void watch_raw_motion(const std::string& display, std::atomic<bool>& stop, Now now, Noted noted) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr || !select_raw_motion(d)) return;
  while (!stop.load()) {
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      const std::uint64_t at = now();
      if (is_raw_motion(d, ev)) noted(at);
    }
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    ::poll(&fd, 1, 100);
  }
  XCloseDisplay(d);
}

// The floor of one display: an XTest motion until its raw motion arrives,
// `rounds` times after `warm` rounds; nanoseconds each.
template <typename Now>
std::vector<std::uint64_t> xtest_to_raw_motion(const std::string& display, int warm, int rounds,
                                               Now now) {
  std::vector<std::uint64_t> out;
  Display* send = XOpenDisplay(display.c_str());
  Display* seen = XOpenDisplay(display.c_str());
  if (send == nullptr || seen == nullptr || !select_raw_motion(seen)) return out;
  XTestFakeMotionEvent(send, -1, 640, 512, CurrentTime);
  XSync(send, False);
  XSync(seen, False);
  while (XPending(seen) > 0) {
    XEvent ev;
    XNextEvent(seen, &ev);
  }
  for (int i = 0; i < warm + rounds; ++i) {
    const std::uint64_t t0 = now();
    XTestFakeRelativeMotionEvent(send, i % 2 == 0 ? 1 : -1, 0, CurrentTime);
    XFlush(send);
    for (;;) {
      XEvent ev;
      XNextEvent(seen, &ev);
      if (is_raw_motion(seen, ev)) break;
    }
    if (i >= warm) out.push_back(now() - t0);
  }
  XCloseDisplay(send);
  XCloseDisplay(seen);
  return out;
}

}  // namespace e2e_x11
