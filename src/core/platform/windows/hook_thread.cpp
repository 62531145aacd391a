#include "core/platform/windows/hook_thread.hpp"

#include <windows.h>

#include "core/platform/hid_table.hpp"
#include "core/platform/platform.hpp"
#include "core/platform/windows/hook_thread_state.hpp"
#include "core/platform/windows/layer_log.hpp"
#include "core/platform/windows/mouse_capture.hpp"
#include "core/platform/windows/win32_error.hpp"
#include "runtime/thread_priority.hpp"

namespace velkaro::core::platform::windows {

namespace {

thread_local HookThreadState* t_state = nullptr;

constexpr UINT kWakePeriodMs = 100;

InputEvent key_event(const KeyDecision& d) {
  if (d.down) return KeyDown{d.scancode, d.usage};
  return KeyUp{d.scancode, d.usage};
}

// The matcher's answer for the event: a match of the hook shortcut, its
// repeat or its release.
bool matches_hook_shortcut(HookThreadState& s, bool down, std::optional<std::uint16_t> usage) {
  const KeyEvent event{down ? KeyEventKind::kKeyDown : KeyEventKind::kKeyUp, usage};
  const std::optional<HookShortcut> shortcut =
      hook_shortcut_of_word(platform_flags().hook_shortcut.load());
  ShortcutMatch match;
  if (shortcut) {
    const Shortcut list[1] = {Shortcut{shortcut->usage, shortcut->modifiers}};
    match = match_shortcut(s.matcher, event, list);
  } else {
    match = match_shortcut(s.matcher, event, {});
  }
  return match.kind != ShortcutMatch::Kind::kNone;
}

// Lets go of a Windows or Alt key that went down here before input went
// remote, without the system acting on a lone release (the Start menu, the
// menu bar): an unassigned key's press and release come first.
void release_held_key(const KeyDecision& d) {
  INPUT inputs[3]{};
  for (std::size_t i = 0; i < 3; ++i) {
    const KeyInput& k = d.release[i];
    inputs[i].type = INPUT_KEYBOARD;
    inputs[i].ki.wVk = static_cast<WORD>(k.virtual_key);
    inputs[i].ki.wScan = static_cast<WORD>(k.scan_code);
    inputs[i].ki.dwFlags =
        (k.key_up ? KEYEVENTF_KEYUP : 0u) | (k.extended ? KEYEVENTF_EXTENDEDKEY : 0u);
    inputs[i].ki.dwExtraInfo = static_cast<ULONG_PTR>(k.extra_info);
  }
  if (::SendInput(3, inputs, sizeof(INPUT)) < 3) {
    layer_log()->warn("A key held here could not be let go of");
  }
}

LRESULT CALLBACK keyboard_hook_proc(int code, WPARAM wparam, LPARAM lparam) {
  HookThreadState* s = t_state;
  if (code < 0 || s == nullptr) return ::CallNextHookEx(nullptr, code, wparam, lparam);
  const auto& ev = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
  const KeyHookEvent event{
      code,        static_cast<std::uint32_t>(wparam), ev.vkCode,
      ev.scanCode, (ev.flags & LLKHF_EXTENDED) != 0,   static_cast<std::uint64_t>(ev.dwExtraInfo)};
  if (!is_hooked_key_event(event)) return ::CallNextHookEx(nullptr, code, wparam, lparam);

  const bool down = event.message == kMsgKeyDown || event.message == kMsgSysKeyDown;
  const std::uint32_t scancode = hooked_scancode(event.scan_code, event.extended);
  std::optional<std::uint16_t> usage;
  if (const auto key = hid_key_by_scancode(scancode)) usage = key->usage;
  const bool remote = platform_flags().remote.load();
  const bool shortcut = matches_hook_shortcut(*s, down, usage);
  // Only a press while remote asks whether the key is still physically down.
  const bool physically_down =
      remote && down && (::GetAsyncKeyState(static_cast<int>(ev.vkCode)) & 0x8000) != 0;
  const KeyDecision d = decide_key_event(event, remote, shortcut, physically_down, s->local_keys);

  switch (d.action) {
    case KeyAction::kPassUnreported:
      break;
    case KeyAction::kWithholdUnreported:
      return 1;
    case KeyAction::kReportWithheld:
      (void)s->keyboard_sender.send(Withheld{key_event(d)});
      return 1;
    case KeyAction::kReportPassed:
      (void)s->keyboard_sender.send(Passed{key_event(d)});
      break;
    case KeyAction::kReleaseHeldKey:
      release_held_key(d);
      return 1;
  }
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

// Another desktop (the secure desktop, a locked session) took the input.
void CALLBACK desktop_switch_proc(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
  HookThreadState* s = t_state;
  if (s == nullptr) return;
  s->local_keys.clear();
  (void)s->keyboard_sender.send(Ended{});
}

}  // namespace

HookThreadState* hook_thread_state() { return t_state; }
void set_hook_thread_state(HookThreadState* state) { t_state = state; }

void run_hook_thread(CaptureSender keyboard_sender, CaptureSender mouse_sender,
                     std::shared_ptr<std::atomic<bool>> running) {
  HookThreadState state;
  state.keyboard_sender = std::move(keyboard_sender);
  state.mouse_sender = std::move(mouse_sender);
  set_hook_thread_state(&state);
  // Every key and move of the machine waits for this thread's hooks, and the
  // captured ones often leave from here straight into the peer link.
  runtime::run_this_thread_promptly();
  const auto release = [&] {
    set_hook_thread_state(nullptr);
    state.keyboard_sender.reset();
    state.mouse_sender.reset();
    running.reset();
  };

  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  const HHOOK keyboard = ::SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook_proc, instance, 0);
  if (keyboard == nullptr) {
    layer_log()->error("Failed to set keyboard hook: {}", last_os_error_text());
    release();
    return;
  }
  const HHOOK mouse = ::SetWindowsHookExW(WH_MOUSE_LL, mouse_hook_proc, instance, 0);
  if (mouse == nullptr) {
    layer_log()->error("Failed to set mouse hook: {}", last_os_error_text());
    ::UnhookWindowsHookEx(keyboard);
    release();
    return;
  }
  platform_flags().hooks_installed.store(true);
  layer_log()->info("Windows input hooks installed");

  const HWND raw_window = create_raw_input_window();
  const HWINEVENTHOOK desktop_hook =
      ::SetWinEventHook(EVENT_SYSTEM_DESKTOPSWITCH, EVENT_SYSTEM_DESKTOPSWITCH, nullptr,
                        desktop_switch_proc, 0, 0, WINEVENT_OUTOFCONTEXT);
  if (desktop_hook == nullptr) layer_log()->warn("Desktop switches are not followed");
  // The timer only wakes the loop, so that a cleared flag is seen in time.
  const UINT_PTR timer = ::SetTimer(nullptr, 0, kWakePeriodMs, nullptr);

  if (running->load()) {
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
      if (!running->load()) break;
    }
  }

  if (timer != 0) ::KillTimer(nullptr, timer);
  platform_flags().hooks_installed.store(false);
  if (desktop_hook != nullptr) ::UnhookWinEvent(desktop_hook);
  state.local_keys.clear();
  if (raw_window != nullptr) destroy_raw_input_window(raw_window);
  ::UnhookWindowsHookEx(keyboard);
  ::UnhookWindowsHookEx(mouse);
  layer_log()->info("Windows input hooks removed");
  release();
}

}  // namespace velkaro::core::platform::windows
