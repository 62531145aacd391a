#include "ui/shell/windows/win_shell.hpp"

#include <windows.h>

#include <objbase.h>

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <utility>

#include "runtime/utf16.hpp"
#include "ui/app/app_log.hpp"
#include "ui/shell/system_error_text.hpp"
#include "ui/shell/windows/shell_open.hpp"
#include "ui/shell/windows/window_owner.hpp"

namespace velkaro::ui::shell::windows {

namespace {

using app::app_log;
using Task = std::move_only_function<void()>;

constexpr UINT kRunMessage = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"velkaro-ui-shell";

Result<void> no_window(std::string_view label) {
  return fail(fmt::format("Window {} not found", label));
}

}  // namespace

struct WinShell::State {
  WinShellOptions options;
  HWND window = nullptr;
  DWORD main_thread = 0;
  UINT taskbar_created = 0;
  std::unique_ptr<NotifyIcon> tray;
  std::atomic<bool> ended{false};

  bool on_main_thread() const { return ::GetCurrentThreadId() == main_thread; }

  Result<void> balloon(std::string_view title, std::string_view body) const {
    if (!tray) return fail("Tray icon main not found");
    return tray->show_balloon(title, body);
  }

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* state = window_owner<State>(window, message, lparam);
    if (!state) return ::DefWindowProcW(window, message, wparam, lparam);
    if (message == kRunMessage) {
      std::unique_ptr<Task> task(reinterpret_cast<Task*>(lparam));
      (*task)();
      return 0;
    }
    if (message == NotifyIcon::kCallbackMessage) {
      if (state->tray) state->tray->on_callback(LOWORD(lparam));
      return 0;
    }
    if (state->taskbar_created != 0 && message == state->taskbar_created) {
      if (state->tray) state->tray->on_taskbar_created();
      return 0;
    }
    // The window lives as long as the program: nobody closes it.
    if (message == WM_CLOSE) return 0;
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
};

Result<std::unique_ptr<WinShell>> WinShell::create(WinShellOptions options) {
  auto state = std::make_unique<State>();
  state->options = std::move(options);
  state->main_thread = ::GetCurrentThreadId();
  // The system's open action wants a single-threaded apartment.
  (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &State::window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return fail("RegisterClassExW: " + last_system_error_text());
  }
  // A top-level window, never shown: only top-level windows hear the
  // notification area's "TaskbarCreated" broadcast.
  state->window = ::CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"Velkaro", WS_POPUP, 0, 0, 0,
                                    0, nullptr, nullptr, instance, state.get());
  if (!state->window) {
    // Without a display (Wine with no display driver) only a message-only
    // window can be had: the loop runs, and the tray icon, which needs a
    // notification area, is refused as it would be without Explorer.
    state->window = ::CreateWindowExW(0, kWindowClass, L"Velkaro", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                      nullptr, instance, state.get());
    if (!state->window) return fail("CreateWindowExW: " + last_system_error_text());
    app_log()->warn("No top-level window could be made (no display?): the tray icon cannot show");
  }
  state->taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
  // Also when this program runs with more rights than Explorer.
  if (state->taskbar_created != 0) {
    (void)::ChangeWindowMessageFilterEx(state->window, state->taskbar_created, MSGFLT_ALLOW,
                                        nullptr);
  }
  return std::unique_ptr<WinShell>(new WinShell(std::move(state)));
}

WinShell::WinShell(std::unique_ptr<State> state) : state_(std::move(state)) {}

WinShell::~WinShell() {
  state_->ended = true;
  MSG message;
  while (::PeekMessageW(&message, state_->window, kRunMessage, kRunMessage, PM_REMOVE)) {
    delete reinterpret_cast<Task*>(message.lParam);
  }
  state_->tray.reset();
  ::DestroyWindow(state_->window);
}

int WinShell::run() {
  MSG message{};
  int code = 0;
  for (;;) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      code = static_cast<int>(message.wParam);
      break;
    }
    if (got < 0) {
      code = 1;
      break;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  state_->ended = true;
  // The icon goes with the program, not when a pointer next passes it.
  state_->tray.reset();
  return code;
}

Result<void> WinShell::emit_to_pages(std::string_view, std::string_view) {
  // No page to reach in this build: nothing is sent, and nothing is lost.
  return {};
}

Result<void> WinShell::emit_to_main(std::string_view, std::string_view) { return {}; }

Result<void> WinShell::open_address(std::string_view address) {
  return open_with_shell(runtime::to_wide(address));
}

bool WinShell::window_exists(std::string_view) { return false; }

bool WinShell::window_visible(std::string_view) { return false; }

Result<void> WinShell::show_window(std::string_view label) { return no_window(label); }

Result<void> WinShell::hide_window(std::string_view label) { return no_window(label); }

Result<void> WinShell::focus_window(std::string_view label) { return no_window(label); }

Result<void> WinShell::open_devtools(std::string_view label) { return no_window(label); }

std::optional<std::string> WinShell::first_window_label() {
  if (state_->options.window_labels.empty()) return std::nullopt;
  return state_->options.window_labels.front();
}

Result<void> WinShell::create_window_from_entry(std::string_view) {
  return fail(std::string(kNoWebViewText));
}

Result<void> WinShell::notify(std::string_view title, std::string_view body) {
  if (state_->on_main_thread()) return state_->balloon(title, body);
  return run_on_main_thread(
      [state = state_.get(), title = std::string(title), body = std::string(body)] {
        if (auto shown = state->balloon(title, body); !shown) {
          app_log()->warn("Failed to show a notification: {}", shown.error().text());
        }
      });
}

Result<void> WinShell::open_path(const std::filesystem::path& path) {
  return open_with_shell(path.native());
}

Result<std::filesystem::path> WinShell::resource_dir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return fail("GetModuleFileNameW: " + last_system_error_text());
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::filesystem::path(buffer).parent_path();
}

void WinShell::exit_program(int code) {
  if (state_->on_main_thread()) {
    ::PostQuitMessage(code);
  } else {
    ::PostThreadMessageW(state_->main_thread, WM_QUIT, static_cast<WPARAM>(code), 0);
  }
}

Result<void> WinShell::run_on_main_thread(std::move_only_function<void()> task) {
  if (state_->ended) return fail("The event loop has ended");
  auto posted = std::make_unique<Task>(std::move(task));
  if (!::PostMessageW(state_->window, kRunMessage, 0, reinterpret_cast<LPARAM>(posted.get()))) {
    return fail("PostMessageW: " + last_system_error_text());
  }
  (void)posted.release();  // the window procedure owns it now
  return {};
}

Result<void> WinShell::create_tray_icon(const TrayPicture& picture, std::string_view tooltip,
                                        TrayHandlers handlers) {
  if (state_->tray) return fail("The tray icon main exists already");
  auto icon = NotifyIcon::create(state_->window, picture, tooltip, std::move(handlers));
  if (!icon) return std::unexpected(icon.error());
  state_->tray = std::move(*icon);
  return {};
}

bool WinShell::tray_icon_shown() const { return state_->tray && state_->tray->shown(); }

Result<void> WinShell::set_tray_picture(const TrayPicture& picture) {
  if (!state_->tray) return fail("Tray icon main not found");
  return state_->tray->set_picture(picture);
}

Result<void> WinShell::set_tray_tooltip(std::string_view text) {
  if (!state_->tray) return fail("Tray icon main not found");
  return state_->tray->set_tooltip(text);
}

Result<void> WinShell::set_tray_menu(const TrayMenu& menu) {
  if (!state_->tray) return fail("Tray icon main not found");
  return state_->tray->set_menu(menu);
}

std::uint32_t small_icon_side() {
  const int side = ::GetSystemMetrics(SM_CXSMICON);
  return static_cast<std::uint32_t>(std::max(side, 16));
}

}  // namespace velkaro::ui::shell::windows
