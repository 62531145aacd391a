#include "core/platform/x11/clipboard_thread_x11.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <future>

#include "core/platform/platform.hpp"
#include "core/platform/x11/event_wait_x11.hpp"
#include "core/platform/x11/selection_owner_x11.hpp"

namespace velkaro::core::platform::x11 {

Result<std::shared_ptr<ClipboardThread>> ClipboardThread::start() {
  auto display = open_display();
  if (!display) return fail(std::move(display).error());
  std::shared_ptr<ClipboardThread> t(new ClipboardThread());
  t->display_ = std::move(*display);
  Display* d = t->display_.get();
  t->atoms_ = ClipboardAtoms::intern(d);
  t->time_property_ = XInternAtom(d, "VELKARO_TIME", False);
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  t->window_ = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                             CopyFromParent, CWEventMask, &attributes);
  int error_base = 0;
  if (XFixesQueryExtension(d, &t->xfixes_event_base_, &error_base)) {
    XFixesSelectSelectionInput(d, t->window_, t->atoms_.clipboard,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    t->sequence_ = 1;
  } else {
    t->xfixes_event_base_ = -1;
  }
  t->owner_ = std::make_unique<SelectionOwner>(d, t->window_, t->atoms_);
  XSync(d, False);
  if (pipe2(t->wake_, O_CLOEXEC | O_NONBLOCK) != 0)
    return fail(platform_error("cannot make the clipboard thread's wake-up pipe"));
  t->thread_ = std::thread([raw = t.get()] { raw->run(); });
  return t;
}

ClipboardThread::~ClipboardThread() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  owner_.reset();
  // A connection whose server went away may only be closed: Xlib may still
  // hold its lock, and a request on it would wait for ever.
  if (display_ && window_ && !lost_ && !connection_lost(display_.get()))
    XDestroyWindow(display_.get(), window_);
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

std::shared_ptr<const OwnedContent> ClipboardThread::owned() const {
  std::lock_guard lock(mu_);
  return owned_;
}

void ClipboardThread::post(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
  }
  (void)!write(wake_[1], "x", 1);
}

Result<void> ClipboardThread::put(std::shared_ptr<const OwnedContent> content) {
  auto done = std::make_shared<std::promise<Result<void>>>();
  auto answer = done->get_future();
  post([this, content = std::move(content), done]() mutable {
    Result<void> result;
    take(std::move(content), result);
    done->set_value(std::move(result));
  });
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    return fail(platform_error("the clipboard thread does not answer"));
  return answer.get();
}

// The X server's time now, from the PropertyNotify of an empty append: a
// selection must be taken with a real time, not CurrentTime.
// 0 when the server does not answer.
Time ClipboardThread::server_time() {
  Display* d = display_.get();
  XChangeProperty(d, window_, time_property_, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
  XFlush(d);
  XEvent event;
  const bool got = wait_for_event(
      d, std::chrono::steady_clock::now() + std::chrono::seconds(2),
      [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window_ &&
               e.xproperty.atom == time_property_;
      },
      [&](XEvent& e) { handle(e); }, event);
  return got ? event.xproperty.time : 0;
}

void ClipboardThread::take(std::shared_ptr<const OwnedContent> content, Result<void>& result) {
  Display* d = display_.get();
  const Time now = lost_ ? 0 : server_time();
  if (now == 0) {
    result = fail(platform_error("the X display does not answer"));
    return;
  }
  const Window new_owner = content ? window_ : None;
  XSetSelectionOwner(d, atoms_.clipboard, new_owner, now);
  if (content && XGetSelectionOwner(d, atoms_.clipboard) != window_) {
    result = fail(platform_error("the X server did not give this program the clipboard"));
    return;
  }
  own_change_time_ = now;
  owner_->serve(content, now);
  {
    std::lock_guard lock(mu_);
    owned_ = content;
  }
  // Counted here, so that the number read right after the put is already
  // the one of this content; the XFixes event of this change is skipped.
  if (xfixes_event_base_ >= 0) ++sequence_;
  XFlush(d);
}

void ClipboardThread::handle(XEvent& event) {
  if (xfixes_event_base_ >= 0 && event.type == xfixes_event_base_ + XFixesSelectionNotify) {
    const auto& e = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    if (e.selection != atoms_.clipboard) return;
    // Our window becomes the owner only through our own puts, and our clear
    // is the change to no owner at its time: both were counted already.
    const bool ours = e.owner == window_ ||
                      (e.owner == None && e.selection_timestamp == own_change_time_ && !owned());
    if (ours) return;
    // Someone else changed the owner after our last change: what we served
    // is gone, whether or not its SelectionClear came yet. Dropped before
    // the count moves, so that a read seeing the new number asks the new
    // owner.
    if (e.selection_timestamp >= own_change_time_) {
      owner_->serve(nullptr, 0);
      std::lock_guard lock(mu_);
      owned_.reset();
    }
    ++sequence_;
    return;
  }
  switch (event.type) {
    case SelectionRequest:
      owner_->on_request(event.xselectionrequest);
      break;
    case SelectionClear:
      // Another program took the selection: what we served is gone.
      if (event.xselectionclear.selection == atoms_.clipboard &&
          event.xselectionclear.time >= own_change_time_) {
        owner_->serve(nullptr, 0);
        std::lock_guard lock(mu_);
        owned_.reset();
      }
      break;
    case PropertyNotify:
      if (event.xproperty.window != window_) owner_->on_property(event.xproperty);
      break;
    default:
      break;
  }
}

void ClipboardThread::run() {
  pthread_setname_np(pthread_self(), "clipboard");
  Display* d = display_.get();
  const int x_fd = ConnectionNumber(d);
  for (;;) {
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) job();
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      handle(event);
    }
    owner_->expire(SelectionOwner::Clock::now());

    int timeout_ms = -1;
    if (auto next = owner_->next_deadline()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*next - SelectionOwner::Clock::now());
      timeout_ms = static_cast<int>(std::max<long long>(0, left.count()));
    }
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    poll(fds, 2, timeout_ms);
    if (fds[1].revents & POLLIN) {
      char buffer[64];
      while (read(wake_[0], buffer, sizeof buffer) > 0) {
      }
    }
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      // The display went away: nothing more can be served, and puts fail
      // at once. The connection is only closed from now on.
      lost_ = true;
      note_connection_lost(display_.get());
      {
        std::lock_guard lock(mu_);
        owned_.reset();
      }
      sequence_ = 0;
      wait_while_lost();
      return;
    }
  }
}

void ClipboardThread::wait_while_lost() {
  for (;;) {
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) job();
    pollfd fd{wake_[0], POLLIN, 0};
    poll(&fd, 1, -1);
    char buffer[64];
    while (read(wake_[0], buffer, sizeof buffer) > 0) {
    }
  }
}

}  // namespace velkaro::core::platform::x11
