#include "core/platform/windows/mouse_capture.hpp"

#include "core/platform/platform.hpp"
#include "core/platform/windows/cursor_hiding.hpp"
#include "core/platform/windows/cursor_warp.hpp"
#include "core/platform/windows/hook_thread_state.hpp"
#include "core/platform/windows/layer_log.hpp"
#include "core/platform/windows/mouse_hook.hpp"
#include "core/platform/windows/win32_error.hpp"

namespace velkaro::core::platform::windows {

namespace {

constexpr wchar_t kRawInputClass[] = L"VelkaroRawInput";

void send_mouse(CapturedEvent item) {
  if (HookThreadState* s = hook_thread_state()) (void)s->mouse_sender.send(std::move(item));
}

LRESULT on_move(int code, WPARAM wparam, LPARAM lparam, const MSLLHOOKSTRUCT& ev) {
  const Point hook_point{ev.pt.x, ev.pt.y};
  const Point cursor = read_cursor_position().value_or(Point{});
  Point target;
  const MotionClass motion = classify_hooked_move(hook_point, cursor, target);
  const PlatformFlags& flags = platform_flags();
  const bool remote = flags.remote.load();
  const bool relative = flags.relative.load();
  const bool injected = (ev.flags & LLMHF_INJECTED) != 0;
  const MotionAction action = motion_action(motion, hook_point, target, injected, remote, relative);
  if (action.report) {
    send_mouse(Motion{action.report->cursor.x, action.report->cursor.y, std::uint64_t{ev.time},
                      action.report->dx, action.report->dy});
  }
  if (action.follow_hidden) follow_hidden_cursor(*action.follow_hidden);
  if (action.wake_warp_thread) wake_warp_thread();
  if (action.withhold) return 1;
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

void on_raw_input(LPARAM lparam) {
  const PlatformFlags& flags = platform_flags();
  if (!flags.remote.load() || !flags.relative.load()) return;
  RAWINPUT raw{};
  UINT size = sizeof(raw);
  const UINT read = ::GetRawInputData(reinterpret_cast<HRAWINPUT>(lparam), RID_INPUT, &raw, &size,
                                      sizeof(RAWINPUTHEADER));
  const bool from_mouse =
      read != 0 && read != static_cast<UINT>(-1) && raw.header.dwType == RIM_TYPEMOUSE;
  const RawMouseFacts facts{read,
                            from_mouse,
                            raw.header.hDevice != nullptr,
                            from_mouse ? raw.data.mouse.usFlags : std::uint16_t{0},
                            from_mouse ? raw.data.mouse.lLastX : 0,
                            from_mouse ? raw.data.mouse.lLastY : 0};
  if (!is_user_relative_motion(facts)) return;
  const Point at = pending_warp().value_or(Point{});
  send_mouse(Motion{at.x, at.y, static_cast<std::uint64_t>(static_cast<DWORD>(::GetMessageTime())),
                    facts.dx, facts.dy});
}

LRESULT CALLBACK raw_input_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INPUT) on_raw_input(lparam);
  return ::DefWindowProcW(window, message, wparam, lparam);
}

RAWINPUTDEVICE mouse_device(DWORD flags, HWND target) {
  RAWINPUTDEVICE device{};
  device.usUsagePage = 1;
  device.usUsage = 2;
  device.dwFlags = flags;
  device.hwndTarget = target;
  return device;
}

}  // namespace

LRESULT CALLBACK mouse_hook_proc(int code, WPARAM wparam, LPARAM lparam) {
  if (code < 0) return ::CallNextHookEx(nullptr, code, wparam, lparam);
  const auto& ev = *reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
  const auto message = static_cast<std::uint32_t>(wparam);
  if (message == kMsgMouseMove) return on_move(code, wparam, lparam, ev);
  const std::optional<InputEvent> event =
      mouse_hook_event(message, static_cast<std::uint32_t>(ev.mouseData));
  if (!event) return ::CallNextHookEx(nullptr, code, wparam, lparam);
  if (platform_flags().remote.load()) {
    send_mouse(Withheld{*event});
    return 1;
  }
  send_mouse(Passed{*event});
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

HWND create_raw_input_window() {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = raw_input_proc;
  wc.hInstance = instance;
  wc.lpszClassName = kRawInputClass;
  ::RegisterClassExW(&wc);  // already registered by an earlier hook thread: fine
  const HWND window = ::CreateWindowExW(0, kRawInputClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, instance, nullptr);
  if (window == nullptr) return nullptr;
  const RAWINPUTDEVICE device = mouse_device(RIDEV_INPUTSINK, window);
  if (!::RegisterRawInputDevices(&device, 1, sizeof(device))) {
    layer_log()->warn("Raw mouse input is not available: {}", last_os_error_text());
    ::DestroyWindow(window);
    return nullptr;
  }
  return window;
}

void destroy_raw_input_window(HWND window) {
  const RAWINPUTDEVICE device = mouse_device(RIDEV_REMOVE, nullptr);
  ::RegisterRawInputDevices(&device, 1, sizeof(device));
  ::DestroyWindow(window);
}

}  // namespace velkaro::core::platform::windows
