#pragma once

// A window of the test's own X connection that records what it receives.

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

#include "core/platform/platform.hpp"

namespace velkaro::core::platform {

using namespace std::chrono_literals;

class RecordingWindow {
 public:
  RecordingWindow() : d_(XOpenDisplay(nullptr)) {
    if (!d_) return;
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 400, 300, 0, 0, 0);
    XSelectInput(
        d_, w_,
        KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
    XMapWindow(d_, w_);
    XEvent ev;
    do XNextEvent(d_, &ev);
    while (ev.type != MapNotify);
    XSetInputFocus(d_, w_, RevertToParent, CurrentTime);
    XSync(d_, False);
  }
  ~RecordingWindow() {
    if (d_) XCloseDisplay(d_);
  }
  Display* display() const { return d_; }
  Window window() const { return w_; }

  // Events of the given types that arrive within `limit`, until `enough`.
  std::vector<XEvent> collect(std::initializer_list<int> types, std::chrono::milliseconds limit,
                              std::size_t enough) {
    std::vector<XEvent> got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && got.size() < enough) {
      while (XPending(d_) > 0) {
        XEvent ev;
        XNextEvent(d_, &ev);
        if (std::find(types.begin(), types.end(), ev.type) != types.end()) got.push_back(ev);
      }
      std::this_thread::sleep_for(5ms);
    }
    return got;
  }

  // The pointer once it reaches `want`, or where it is after 2 s: the
  // injector's requests travel on another connection, so the server may not
  // have handled them yet when this connection asks.
  Point pointer_at(Point want) const {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    Point p = pointer();
    while (p != want && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      p = pointer();
    }
    return p;
  }

  Point pointer() const {
    Window r = 0;
    Window c = 0;
    int x = 0;
    int y = 0;
    int wx = 0;
    int wy = 0;
    unsigned m = 0;
    XQueryPointer(d_, DefaultRootWindow(d_), &r, &c, &x, &y, &wx, &wy, &m);
    return {x, y};
  }

 private:
  Display* d_ = nullptr;
  Window w_ = 0;
};

}  // namespace velkaro::core::platform
