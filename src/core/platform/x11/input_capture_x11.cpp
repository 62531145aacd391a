#include "core/platform/x11/input_capture_x11.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

#include "core/platform/hid_table.hpp"
#include "core/platform/x11/connection_x11.hpp"
#include "core/shortcuts/shortcut_matcher.hpp"
#include "runtime/logging.hpp"
#include "runtime/thread_name.hpp"
#include "runtime/thread_priority.hpp"

namespace velkaro::core::platform::x11 {
namespace {

const auto& log() {
  static auto logger = runtime::make_module_logger("velkaro_core::platform::x11");
  return logger;
}

// Set by Xlib's exit hook when the connection is lost: Xlib then returns to
// the caller instead of ending the process.
void on_connection_lost(Display* d, void* lost) {
  note_connection_lost(d);
  static_cast<std::atomic<bool>*>(lost)->store(true);
}

KeyDown key_event_down(unsigned keycode) {
  if (const auto key = hid_key_by_x11_keycode(keycode)) return KeyDown{key->scancode, key->usage};
  return KeyDown{keycode >= 8 ? keycode - 8 : keycode, std::nullopt};
}

std::optional<InputEvent> button_event(unsigned detail, bool press) {
  auto pressed = [press](MouseButton b) -> InputEvent {
    if (press) return MouseButtonDown{b};
    return MouseButtonUp{b};
  };
  switch (detail) {
    case 1:
      return pressed(MouseButton::left());
    case 2:
      return pressed(MouseButton::middle());
    case 3:
      return pressed(MouseButton::right());
    case 8:
      return pressed(MouseButton::back());
    case 9:
      return pressed(MouseButton::forward());
    default:
      break;
  }
  // Wheel buttons: a press is one notch; its release carries nothing.
  if (!press) return std::nullopt;
  switch (detail) {
    case 4:
      return Scroll{0.0, 1.0};
    case 5:
      return Scroll{0.0, -1.0};
    case 6:
      return Scroll{-1.0, 0.0};
    case 7:
      return Scroll{1.0, 0.0};
    default:
      return std::nullopt;
  }
}

// The X modifier mask of the hook shortcut's modifier bits.
unsigned x_modifiers(std::uint8_t bits) {
  unsigned mask = 0;
  if (bits & kModifierCtrl) mask |= ControlMask;
  if (bits & kModifierAlt) mask |= Mod1Mask;
  if (bits & kModifierShift) mask |= ShiftMask;
  if (bits & kModifierWin) mask |= Mod4Mask;
  return mask;
}

// How far (raw units, x and y added) the parked cursor may move before it is
// put back: well inside any display, even with the server's pointer
// acceleration.
constexpr std::int64_t kParkDrift = 64;

// Caps Lock and Num Lock change the modifier state without changing what the
// user means: the shortcut's passive grab is made with each of them.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

Point query_pointer(Display* d, Window root) {
  Window r = 0;
  Window child = 0;
  int rx = 0;
  int ry = 0;
  int wx = 0;
  int wy = 0;
  unsigned mask = 0;
  XQueryPointer(d, root, &r, &child, &rx, &ry, &wx, &wy, &mask);
  return {rx, ry};
}

class CaptureThread {
 public:
  CaptureThread(DisplayPtr d, DisplayPtr grab, CaptureSender sender,
                std::shared_ptr<std::atomic<bool>> running, int wake_fd)
      : d_(std::move(d)),
        g_(std::move(grab)),
        sender_(std::move(sender)),
        running_(std::move(running)),
        wake_fd_(wake_fd) {}

  void run() {
    Display* d = d_.get();
    XSetIOErrorExitHandler(d, on_connection_lost, &lost_);
    XSetIOErrorExitHandler(g_.get(), on_connection_lost, &lost_);
    root_ = DefaultRootWindow(d);
    if (!select_raw_events()) {
      log()->error("XInput2 is not available; input capture sees nothing");
      finish();
      return;
    }
    platform_flags().hooks_installed = true;
    log()->info("X11 input capture started");
    last_ = query_pointer(d, root_);
    while (running_->load() && !lost_) {
      follow_hook_shortcut();
      follow_remote();
      bool had_events = false;
      while (!lost_ && XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        handle(ev);
        had_events = true;
      }
      // A key of this desktop released since may let the keyboard grab go on.
      if (had_events) follow_remote();
      // The grabbing connection receives the grabbed core events; they are
      // only thrown away.
      while (!lost_ && XPending(g_.get()) > 0) {
        XEvent ev;
        XNextEvent(g_.get(), &ev);
      }
      if (lost_) break;
      pollfd fds[3] = {{ConnectionNumber(d), POLLIN, 0},
                       {wake_fd_, POLLIN, 0},
                       {ConnectionNumber(g_.get()), POLLIN, 0}};
      // While the input is away, parked and held, nothing changes without an
      // event or a wake-up, and the wait needs no end. Otherwise the loop
      // comes round every 100 ms: to park the pointer once motion pauses, to
      // try a grab again, and while the input is here to follow the pointer
      // when another program warps it.
      const bool settled = grabbed_ && keyboard_grabbed_ && pointer_grabbed_ && drift_ == 0;
      const int ready = poll(fds, 3, settled ? -1 : 100);
      if (ready > 0 && (fds[1].revents & POLLIN)) {
        char buf[64];
        while (read(wake_fd_, buf, sizeof buf) > 0) {
        }
      }
      // The motion has paused: the parked cursor goes back where it belongs.
      if (ready == 0) park_pointer();
      // Woken without input: the pointer may have been warped by another
      // program, which sends no raw event. Motion counts from where it is.
      if (!lost_ && !grabbed_ && XPending(d) == 0) last_ = query_pointer(d, root_);
    }
    if (lost_) {
      log()->warn("The X connection was lost; input capture ended");
      sender_.send(Ended{});
    }
    finish();
  }

 private:
  bool select_raw_events() {
    Display* d = d_.get();
    int event = 0;
    int error = 0;
    if (!XQueryExtension(d, "XInputExtension", &xi_opcode_, &event, &error)) return false;
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(d, &major, &minor) != Success) return false;
    int count = 0;
    if (XIDeviceInfo* devices = XIQueryDevice(d, XIAllDevices, &count)) {
      for (int i = 0; i < count; ++i)
        if (devices[i].name && std::strstr(devices[i].name, "XTEST"))
          xtest_devices_.push_back(devices[i].deviceid);
      XIFreeDeviceInfo(devices);
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    if (XISelectEvents(d, root_, &mask, 1) != Success) return false;
    XSync(d, False);
    return !lost_;
  }

  bool from_xtest(int source) const {
    for (int id : xtest_devices_)
      if (id == source) return true;
    return false;
  }

  void follow_remote() {
    const bool remote = platform_flags().remote.load();
    if (remote != grabbed_ || (remote && !(keyboard_grabbed_ && pointer_grabbed_))) apply_remote();
  }

  // Passive grabs of the hook shortcut's key on the grabbing connection, so
  // that while input is local the combination never reaches the focused
  // window; they follow the shortcut the routing sets.
  void follow_hook_shortcut() {
    const std::uint32_t word = platform_flags().hook_shortcut.load();
    if (word == shortcut_word_) return;
    Display* g = g_.get();
    if (shortcut_keycode_ != 0) {
      for (unsigned extra : kLockVariants)
        XUngrabKey(g, shortcut_keycode_, shortcut_mask_ | extra, root_);
    }
    shortcut_keycode_ = 0;
    shortcut_word_ = word;
    if (const auto shortcut = hook_shortcut_of_word(word)) {
      hook_list_[0] = Shortcut{shortcut->usage, shortcut->modifiers};
      hook_count_ = 1;
      if (const auto key = hid_key_by_usage(shortcut->usage)) {
        shortcut_keycode_ = key->x11_keycode;
        shortcut_mask_ = x_modifiers(shortcut->modifiers);
        for (unsigned extra : kLockVariants)
          XGrabKey(g, shortcut_keycode_, shortcut_mask_ | extra, root_, False, GrabModeAsync,
                   GrabModeAsync);
      }
    } else {
      hook_count_ = 0;
    }
    XFlush(g);
  }

  // Follows the remote flag. A grab that another client holds right now is
  // tried again on the next turn of the loop (at most 100 ms later). The
  // keyboard is grabbed only once no key pressed on this desktop is down:
  // a grab would take the release of such a key away from the window that
  // saw it go down.
  void apply_remote() {
    const bool remote = platform_flags().remote.load();
    Display* d = g_.get();
    if (remote) {
      if (!grabbed_) {
        Window r = 0;
        Window child = 0;
        int wx = 0;
        int wy = 0;
        unsigned m = 0;
        XQueryPointer(d, root_, &r, &child, &park_x_, &park_y_, &wx, &wy, &m);
        XFixesHideCursor(d, root_);
        grabbed_ = true;
      }
      if (!keyboard_grabbed_ && local_keys_.empty())
        keyboard_grabbed_ = XGrabKeyboard(d, root_, False, GrabModeAsync, GrabModeAsync,
                                          CurrentTime) == GrabSuccess;
      // The grab keeps the pointer's events from every other window; what
      // it reports to this connection is thrown away, so it asks for no
      // motion: each move (and each warp back to the park point) would
      // otherwise wake this thread a second time, for the grabbing
      // connection's copy of an event already read as raw motion.
      if (!pointer_grabbed_)
        pointer_grabbed_ =
            XGrabPointer(d, root_, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                         GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    } else if (grabbed_) {
      release_grabs();
    }
    XFlush(d);
  }

  void release_grabs() {
    Display* d = g_.get();
    if (keyboard_grabbed_) XUngrabKeyboard(d, CurrentTime);
    if (pointer_grabbed_) XUngrabPointer(d, CurrentTime);
    XFixesShowCursor(d, root_);
    XFlush(d);
    keyboard_grabbed_ = false;
    pointer_grabbed_ = false;
    grabbed_ = false;
    drift_ = 0;
  }

  void report(InputEvent event) {
    if (platform_flags().remote.load()) {
      sender_.send(Withheld{std::move(event)});
    } else {
      sender_.send(Passed{std::move(event)});
    }
  }

  void handle(XEvent& ev) {
    if (ev.type != GenericEvent || ev.xcookie.extension != xi_opcode_) return;
    Display* d = d_.get();
    if (!XGetEventData(d, &ev.xcookie)) return;
    const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
    const unsigned detail = static_cast<unsigned>(raw->detail);
    const bool xtest = from_xtest(raw->sourceid);
    switch (ev.xcookie.evtype) {
      case XI_RawKeyPress:
      case XI_RawKeyRelease: {
        const bool press = ev.xcookie.evtype == XI_RawKeyPress;
        if (xtest &&
            take_injected(press ? InjectedKind::kKeyPress : InjectedKind::kKeyRelease, detail))
          break;
        key(detail, press);
        break;
      }
      case XI_RawButtonPress:
      case XI_RawButtonRelease: {
        const bool press = ev.xcookie.evtype == XI_RawButtonPress;
        if (xtest && take_injected(
                         press ? InjectedKind::kButtonPress : InjectedKind::kButtonRelease, detail))
          break;
        if (auto e = button_event(detail, press)) report(std::move(*e));
        break;
      }
      case XI_RawMotion:
        motion(*raw, xtest);
        break;
      default:
        break;
    }
    XFreeEventData(d, &ev.xcookie);
  }

  // Keys: the hook shortcut is withheld while input is local; a key that
  // went down on this desktop goes up there too, wherever the input is now.
  void key(unsigned keycode, bool press) {
    const KeyDown down = key_event_down(keycode);
    const KeyEvent event{press ? KeyEventKind::kKeyDown : KeyEventKind::kKeyUp, down.usage};
    const ShortcutMatch match =
        match_shortcut(matcher_, event, std::span<const Shortcut>(hook_list_, hook_count_));
    const bool remote = platform_flags().remote.load();
    if (!press) {
      const auto it = std::find(local_keys_.begin(), local_keys_.end(), keycode);
      if (it != local_keys_.end()) {
        local_keys_.erase(it);
        sender_.send(Passed{KeyUp{down.scancode, down.usage}});
        return;
      }
    }
    const bool withheld = remote || match.kind != ShortcutMatch::Kind::kNone;
    if (press && !withheld &&
        std::find(local_keys_.begin(), local_keys_.end(), keycode) == local_keys_.end())
      local_keys_.push_back(keycode);
    InputEvent e = press ? InputEvent{down} : InputEvent{KeyUp{down.scancode, down.usage}};
    if (withheld) {
      sender_.send(Withheld{std::move(e)});
    } else {
      sender_.send(Passed{std::move(e)});
    }
  }

  // Motion counts from where the pointer was before it: the position the
  // capture last saw, not the position after the move less the move, which
  // at a screen edge, where the server stops the pointer, lies inside the
  // display. Motions of XTest devices are this process's own (matched by
  // value) or another program's; while input is local an absolute one
  // carries its target, so its displacement is the way from the last
  // position to there.
  void motion(const XIRawEvent& raw, bool xtest) {
    double values[2] = {0.0, 0.0};
    const double* v = raw.raw_values;
    for (int axis = 0; axis < raw.valuators.mask_len * 8 && axis < 64; ++axis) {
      if (!XIMaskIsSet(raw.valuators.mask, axis)) continue;
      if (axis < 2) values[axis] = *v;
      ++v;
    }
    auto dx = static_cast<std::int32_t>(std::clamp(values[0], -1e6, 1e6));
    auto dy = static_cast<std::int32_t>(std::clamp(values[1], -1e6, 1e6));
    if (xtest && take_injected_motion(dx, dy)) {
      if (!grabbed_) last_ = query_pointer(d_.get(), root_);
      return;
    }
    if (grabbed_) {
      // The cursor stays parked, so every motion starts at the park point
      // and the raw values are the whole move (the server reports them
      // whole even where it stops the cursor at an edge): no question to the
      // server on the way. The cursor is put back only once it may have gone
      // some way (see park_pointer): a warp for every move would make the X
      // server work on each one a second time, on the same processors as
      // the move's way to the client. That warp is done before the move is
      // handed on: the move may bring the input back, and the cursor is then
      // placed where it crossed through another connection, whose requests
      // the server may take before this one's unless this one has been
      // answered first.
      drift_ += std::abs(std::int64_t{dx}) + std::abs(std::int64_t{dy});
      if (drift_ >= kParkDrift) park_pointer(ParkWait::kUntilDone);
      if (dx != 0 || dy != 0)
        sender_.send(Motion{park_x_, park_y_, static_cast<std::uint64_t>(raw.time), dx, dy});
      return;
    }
    const Point before = last_;
    const Point now = query_pointer(d_.get(), root_);
    if (xtest && dx == now.x && dy == now.y) {
      dx = now.x - before.x;
      dy = now.y - before.y;
    }
    last_ = now;
    if (dx == 0 && dy == 0) return;
    sender_.send(Motion{before.x, before.y, static_cast<std::uint64_t>(raw.time), dx, dy});
  }

  // Puts the hidden cursor back at its park point when it has moved; sent
  // without waiting for the server unless `wait` says so. Called once the
  // cursor may have gone kParkDrift, and when motion pauses (no event for a
  // wait of the loop), so that it never rests far from where it was parked.
  enum class ParkWait { kSent, kUntilDone };
  void park_pointer(ParkWait wait = ParkWait::kSent) {
    if (drift_ == 0) return;
    drift_ = 0;
    // Input that has come back is placed by the routing; the grab is let go
    // on this loop's next turn.
    if (!grabbed_ || !platform_flags().remote.load()) return;
    XWarpPointer(g_.get(), None, root_, 0, 0, 0, 0, park_x_, park_y_);
    if (wait == ParkWait::kUntilDone) {
      XSync(g_.get(), False);
    } else {
      XFlush(g_.get());
    }
  }

  void finish() {
    platform_flags().hooks_installed = false;
    // Closing a lost connection only frees it: Xlib sends nothing on a
    // connection that had an I/O error.
    if (!lost_ && grabbed_) {
      release_grabs();
    }
    if (!lost_ && shortcut_keycode_ != 0) {
      for (unsigned extra : kLockVariants)
        XUngrabKey(g_.get(), shortcut_keycode_, shortcut_mask_ | extra, root_);
      XFlush(g_.get());
    }
    d_.reset();
    g_.reset();
    sender_.reset();
    log()->info("X11 input capture ended");
  }

  // Raw events arrive on d_. The grabs of remote mode are made on g_: the
  // server does not send raw events to the client that holds a core grab.
  DisplayPtr d_;
  DisplayPtr g_;
  CaptureSender sender_;
  std::shared_ptr<std::atomic<bool>> running_;
  int wake_fd_;
  std::atomic<bool> lost_{false};
  Window root_ = 0;
  int xi_opcode_ = 0;
  std::vector<int> xtest_devices_;
  bool grabbed_ = false;  // remote mode applied: cursor parked and hidden
  bool keyboard_grabbed_ = false;
  bool pointer_grabbed_ = false;
  int park_x_ = 0;
  int park_y_ = 0;
  // How far (in raw units, x and y added) the parked cursor may have moved
  // since it was last put back.
  std::int64_t drift_ = 0;
  // The pointer as the capture last saw it while input is local.
  Point last_;
  // Keys that went down on this desktop and are not up yet.
  std::vector<unsigned> local_keys_;
  ShortcutMatcher matcher_;
  Shortcut hook_list_[1] = {};
  std::size_t hook_count_ = 0;
  std::uint32_t shortcut_word_ = 0;
  unsigned shortcut_keycode_ = 0;  // the key of the passive grabs in place, or 0
  unsigned shortcut_mask_ = 0;
};

}  // namespace

// A connection of its own for asking about grabs, since the question comes
// from the routing task's thread.
struct InputCaptureX11::HeldProbe {
  std::mutex mu;
  DisplayPtr display;
  std::optional<std::chrono::steady_clock::time_point> asked;
  bool held = false;
};

bool InputCaptureX11::pointer_held() {
  // While input is remote the capture holds the pointer itself.
  if (platform_flags().remote.load()) return false;
  std::lock_guard lock(probe_->mu);
  const auto now = std::chrono::steady_clock::now();
  if (probe_->asked && now - *probe_->asked < std::chrono::milliseconds(100)) return probe_->held;
  probe_->asked = now;
  if (!probe_->display) {
    auto d = open_display();
    if (!d) return probe_->held = false;
    probe_->display = std::move(*d);
  }
  Display* d = probe_->display.get();
  // A grab of our own fails exactly while another client holds one.
  const int r = XGrabPointer(d, DefaultRootWindow(d), False, 0, GrabModeAsync, GrabModeAsync, None,
                             None, CurrentTime);
  if (r == GrabSuccess) XUngrabPointer(d, CurrentTime);
  XSync(d, False);
  probe_->held = r == AlreadyGrabbed || r == GrabFrozen;
  return probe_->held;
}

InputCaptureX11::InputCaptureX11()
    : probe_(std::make_unique<HeldProbe>()), running_(std::make_shared<std::atomic<bool>>(false)) {
  if (pipe2(wake_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
    wake_pipe_[0] = -1;
    wake_pipe_[1] = -1;
  }
}

InputCaptureX11::~InputCaptureX11() {
  (void)stop();
  if (wake_pipe_[0] >= 0) close(wake_pipe_[0]);
  if (wake_pipe_[1] >= 0) close(wake_pipe_[1]);
}

void InputCaptureX11::wake() {
  if (wake_pipe_[1] < 0) return;
  const char byte = 1;
  (void)!write(wake_pipe_[1], &byte, 1);
}

Result<void> InputCaptureX11::start(CaptureSender sender) {
  if (running_->load()) return {};
  auto d = open_display();
  if (!d) return fail(std::move(d).error());
  auto grab = open_display();
  if (!grab) return fail(std::move(grab).error());
  if (thread_.joinable()) thread_.join();
  running_->store(true);
  auto worker = std::make_shared<CaptureThread>(std::move(*d), std::move(*grab), std::move(sender),
                                                running_, wake_pipe_[0]);
  thread_ = std::thread([worker] {
    runtime::name_this_thread("x11-capture");
    // Captured moves leave from here, often straight into the peer link.
    runtime::run_this_thread_promptly();
    worker->run();
  });
  return {};
}

Result<void> InputCaptureX11::stop() {
  running_->store(false);
  wake();
  if (thread_.joinable()) thread_.join();
  return {};
}

void InputCaptureX11::set_remote(bool remote) {
  platform_flags().remote.exchange(remote);
  wake();
}

void InputCaptureX11::set_relative(bool relative) { platform_flags().relative = relative; }

void InputCaptureX11::set_hook_shortcut(std::optional<HookShortcut> shortcut) {
  platform_flags().hook_shortcut = hook_shortcut_word(shortcut);
  wake();  // the capture thread moves its passive grab to the new key
}

}  // namespace velkaro::core::platform::x11
