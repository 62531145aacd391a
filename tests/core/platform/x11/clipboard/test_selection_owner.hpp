#pragma once

// A CLIPBOARD owner of the test's own, on a display connection of its own:
// it answers each target from a script the test can change at any time, and
// can misbehave the ways real programs do (never answer, stop an INCR
// transfer midway, answer with the wrong type or format).

#include <poll.h>

// gtest before Xlib, which defines None and Bool as macros.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkaro::testing {

struct ScriptedAnswer {
  enum class Mode { kAnswer, kNever, kIncr, kIncrStopping };
  std::string type;  // the property type's atom name
  int format = 8;
  std::string bytes;
  Mode mode = Mode::kAnswer;
};

class TestSelectionOwner {
 public:
  explicit TestSelectionOwner(std::map<std::string, ScriptedAnswer> script)
      : script_(std::move(script)) {
    d_ = XOpenDisplay(nullptr);
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
    targets_ = XInternAtom(d_, "TARGETS", False);
    incr_ = XInternAtom(d_, "INCR", False);
    XSetSelectionOwner(d_, clipboard_, window_, CurrentTime);
    XSync(d_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~TestSelectionOwner() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(d_);
  }

  bool owns() { return owner_seen_ == window_; }

  void set(const std::string& target, ScriptedAnswer answer) {
    std::lock_guard lock(mu_);
    script_[target] = std::move(answer);
  }

 private:
  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::string bytes;
    std::size_t sent = 0;
    bool stopping = false;
    bool done = false;
  };

  void run() {
    owner_seen_ = XGetSelectionOwner(d_, clipboard_);
    while (!stop_) {
      while (XPending(d_) > 0) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == SelectionRequest) answer(e.xselectionrequest);
        if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete)
          next_chunk(e.xproperty);
      }
      pollfd fd{ConnectionNumber(d_), POLLIN, 0};
      poll(&fd, 1, 20);
    }
  }

  void answer(const XSelectionRequestEvent& r) {
    char* raw = XGetAtomName(d_, r.target);
    const std::string target = raw ? raw : "";
    if (raw) XFree(raw);
    std::unique_lock lock(mu_);
    XSelectionEvent reply{SelectionNotify, 0,        True, d_,    r.requestor,
                          r.selection,     r.target, None, r.time};
    auto it = script_.find(target);
    if (r.target == targets_ && it == script_.end()) {
      std::vector<long> atoms = {static_cast<long>(targets_)};
      for (const auto& [name, a] : script_)
        atoms.push_back(static_cast<long>(XInternAtom(d_, name.c_str(), False)));
      XChangeProperty(d_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(atoms.data()),
                      static_cast<int>(atoms.size()));
      reply.property = r.property;
    } else if (it != script_.end()) {
      const ScriptedAnswer a = it->second;
      lock.unlock();
      if (a.mode == ScriptedAnswer::Mode::kNever) return;
      const Atom type = XInternAtom(d_, a.type.c_str(), False);
      if (a.mode == ScriptedAnswer::Mode::kAnswer) {
        const int unit = a.format / 8;
        XChangeProperty(d_, r.requestor, r.property, type, a.format, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(a.bytes.data()),
                        static_cast<int>(a.bytes.size() / unit));
      } else {
        XSelectInput(d_, r.requestor, PropertyChangeMask);
        long size = static_cast<long>(a.bytes.size());
        XChangeProperty(d_, r.requestor, r.property, incr_, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&size), 1);
        transfers_.push_back({r.requestor, r.property, type, a.bytes, 0,
                              a.mode == ScriptedAnswer::Mode::kIncrStopping, false});
      }
      reply.property = r.property;
    }
    XSendEvent(d_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d_);
  }

  void next_chunk(const XPropertyEvent& e) {
    for (auto& t : transfers_) {
      if (t.requestor != e.window || t.property != e.atom || t.done) continue;
      if (t.stopping && t.sent > 0) return;  // goes silent after one chunk
      const std::size_t n = std::min<std::size_t>(4096, t.bytes.size() - t.sent);
      XChangeProperty(d_, t.requestor, t.property, t.type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(t.bytes.data() + t.sent),
                      static_cast<int>(n));
      t.sent += n;
      t.done = n == 0;
      XFlush(d_);
      return;
    }
  }

  Display* d_ = nullptr;
  Window window_ = 0;
  Atom clipboard_ = 0, targets_ = 0, incr_ = 0;
  std::atomic<Window> owner_seen_{0};
  std::mutex mu_;
  std::map<std::string, ScriptedAnswer> script_;
  std::vector<Transfer> transfers_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace velkaro::testing
