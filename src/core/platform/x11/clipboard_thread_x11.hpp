#pragma once

// The thread "clipboard" of the X11 layer: its own display connection and an
// unmapped window that owns CLIPBOARD while this process has put something
// there. It answers other programs' requests, notices through XFixes every
// change of owner (which is the sequence number), and carries out the puts
// and clears that callers hand it.

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/platform/x11/clipboard_atoms_x11.hpp"
#include "core/platform/x11/connection_x11.hpp"
#include "core/platform/x11/owned_content_x11.hpp"
#include "runtime/result.hpp"

namespace velkaro::core::platform::x11 {

class SelectionOwner;

class ClipboardThread {
 public:
  // Opens the connection and starts the thread.
  static Result<std::shared_ptr<ClipboardThread>> start();
  ~ClipboardThread();
  ClipboardThread(const ClipboardThread&) = delete;
  ClipboardThread& operator=(const ClipboardThread&) = delete;

  // 1 at the start, one more for every owner change; 0 without XFixes.
  std::uint32_t sequence_number() const { return sequence_.load(); }

  // What we serve, while we own the selection; null otherwise.
  std::shared_ptr<const OwnedContent> owned() const;

  // Takes the selection with `content` (counted once in the sequence
  // number before this returns), or gives it up when `content` is null.
  Result<void> put(std::shared_ptr<const OwnedContent> content);

 private:
  ClipboardThread() = default;
  void run();
  void wait_while_lost();
  void handle(XEvent& event);
  void post(std::function<void()> job);
  Time server_time();
  void take(std::shared_ptr<const OwnedContent> content, Result<void>& result);

  DisplayPtr display_;
  Window window_ = 0;
  ClipboardAtoms atoms_;
  int xfixes_event_base_ = -1;  // -1: no XFixes
  Atom time_property_ = 0;
  std::unique_ptr<SelectionOwner> owner_;
  Time own_change_time_ = 0;  // the time of our last change of owner
  bool lost_ = false;         // the display connection broke

  std::atomic<std::uint32_t> sequence_{0};
  mutable std::mutex mu_;
  std::shared_ptr<const OwnedContent> owned_;  // under mu_
  std::deque<std::function<void()>> jobs_;     // under mu_
  bool stopping_ = false;                      // under mu_
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace velkaro::core::platform::x11
