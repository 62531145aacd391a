#include <windows.h>

#include <sddl.h>

#include <future>
#include <thread>

#include "runtime/utf16.hpp"
#include "ui/shell/system_error_text.hpp"
#include "ui/shell/windows/window_owner.hpp"
#include "ui/single_instance.hpp"
#include "ui/single_instance_windows.hpp"

namespace velkaro::ui {

namespace {

constexpr wchar_t kWindowClass[] = L"velkaro-ui-instance";
// What the guard answers a hand-over it took; anything else is a refusal.
constexpr LRESULT kAcknowledged = 1;
// Ends the guard's window; only the guard itself posts it.
constexpr UINT kStopMessage = WM_APP + 1;
constexpr auto kFindPause = std::chrono::milliseconds(50);

using shell::last_system_error_text;

struct Handle {
  HANDLE h = nullptr;
  explicit Handle(HANDLE handle = nullptr) : h(handle) {}
  Handle(Handle&& o) noexcept : h(std::exchange(o.h, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    std::swap(h, o.h);
    return *this;
  }
  ~Handle() {
    if (h) ::CloseHandle(h);
  }
};

// Runs the guard's message-only window on a thread of its own, so that a
// hand-over is answered whatever the main thread is doing.
class WindowsGuard final : public InstanceGuard {
 public:
  static Result<std::unique_ptr<WindowsGuard>> start(Handle mutex, std::wstring name,
                                                     SecondInstanceHandler on_second) {
    std::unique_ptr<WindowsGuard> guard(new WindowsGuard(std::move(mutex), std::move(on_second)));
    std::promise<Result<HWND>> made;
    auto window = made.get_future();
    guard->thread_ =
        std::thread([g = guard.get(), name = std::move(name), &made] { g->serve(name, made); });
    auto got = window.get();
    if (!got) {
      guard->thread_.join();
      return std::unexpected(got.error());
    }
    guard->window_ = *got;
    return guard;
  }

  ~WindowsGuard() override {
    ::PostMessageW(window_, kStopMessage, 0, 0);
    thread_.join();
  }

 private:
  WindowsGuard(Handle mutex, SecondInstanceHandler on_second)
      : mutex_(std::move(mutex)), on_second_(std::move(on_second)) {}

  void serve(const std::wstring& name, std::promise<Result<HWND>>& made) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &window_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = kWindowClass;
    if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      made.set_value(fail("RegisterClassExW: " + last_system_error_text()));
      return;
    }
    HWND window = ::CreateWindowExW(0, kWindowClass, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, instance, this);
    if (!window) {
      made.set_value(fail("CreateWindowExW: " + last_system_error_text()));
      return;
    }
    made.set_value(window);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }

  // Takes a hand-over: only under the tag, only as long as allowed, and
  // only in the form a launch sends. What it holds is passed on, never
  // acted on here.
  LRESULT take(const COPYDATASTRUCT& data) {
    if (data.dwData != kHandOverTag || data.cbData > kMaxHandOverBytes) return 0;
    if (data.cbData > 0 && !data.lpData) return 0;
    // The sender's memory is ours only during this message: copied first.
    const std::string bytes(static_cast<const char*>(data.lpData), data.cbData);
    auto handed = decode_hand_over(bytes);
    if (!handed) return 0;
    // The launch may end now; the handler runs after the answer.
    ::ReplyMessage(kAcknowledged);
    if (on_second_) on_second_(std::move(handed->first), std::move(handed->second));
    return kAcknowledged;
  }

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* guard = shell::windows::window_owner<WindowsGuard>(window, message, lparam);
    switch (message) {
      case WM_COPYDATA:
        if (!guard || lparam == 0) return 0;
        return guard->take(*reinterpret_cast<const COPYDATASTRUCT*>(lparam));
      case kStopMessage:
        ::DestroyWindow(window);
        return 0;
      case WM_CLOSE:
        // Only the guard ends its window.
        return 0;
      case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
      default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
  }

  Handle mutex_;
  SecondInstanceHandler on_second_;
  std::thread thread_;
  HWND window_ = nullptr;
};

}  // namespace

Result<std::wstring> instance_name() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
    return fail("OpenProcessToken: " + last_system_error_text());
  }
  Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.h, TokenUser, nullptr, 0, &size);
  std::vector<std::byte> buffer(size);
  if (size == 0 || !::GetTokenInformation(token.h, TokenUser, buffer.data(), size, &size)) {
    return fail("GetTokenInformation: " + last_system_error_text());
  }
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(user->User.Sid, &text)) {
    return fail("ConvertSidToStringSidW: " + last_system_error_text());
  }
  std::wstring name = L"velkaro-ui-" + std::wstring(text);
  ::LocalFree(text);
  return name;
}

bool send_hand_over(const std::wstring& name, std::uintptr_t tag, std::string_view bytes,
                    std::chrono::milliseconds answer_limit) {
  const auto deadline = std::chrono::steady_clock::now() + answer_limit;
  COPYDATASTRUCT data{};
  data.dwData = tag;
  data.cbData = static_cast<DWORD>(bytes.size());
  data.lpData = const_cast<char*>(bytes.data());
  for (;;) {
    // Rounded up: a part of a millisecond left is still waited for, so the
    // launch never gives up before its limit.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The first instance may not have made its window yet.
    HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, kWindowClass, name.c_str());
    if (!window) {
      ::Sleep(static_cast<DWORD>(std::min(left, kFindPause).count()));
      continue;
    }
    DWORD_PTR answer = 0;
    const LRESULT sent = ::SendMessageTimeoutW(
        window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG | SMTO_BLOCK,
        static_cast<UINT>(left.count()), &answer);
    return sent != 0 && answer == static_cast<DWORD_PTR>(kAcknowledged);
  }
}

Result<std::variant<std::unique_ptr<InstanceGuard>, HandedOver>> take_single_instance_named(
    const std::wstring& name, const std::vector<std::string>& args,
    const std::string& working_folder, SecondInstanceHandler on_second,
    std::chrono::milliseconds answer_limit) {
  const std::wstring mutex_name = L"Local\\" + name;
  Handle mutex(::CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
  if (!mutex.h) return fail("CreateMutexW: " + last_system_error_text());
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    const std::string bytes = encode_hand_over(args, working_folder);
    if (bytes.size() > kMaxHandOverBytes) return HandedOver{false};
    return HandedOver{send_hand_over(name, kHandOverTag, bytes, answer_limit)};
  }
  auto guard = WindowsGuard::start(std::move(mutex), name, std::move(on_second));
  if (!guard) return std::unexpected(guard.error());
  return std::unique_ptr<InstanceGuard>(std::move(*guard));
}

Result<std::variant<std::unique_ptr<InstanceGuard>, HandedOver>> take_single_instance(
    const std::filesystem::path& folder, const std::vector<std::string>& args,
    const std::string& working_folder, SecondInstanceHandler on_second,
    std::chrono::milliseconds answer_limit) {
  (void)folder;
  auto name = instance_name();
  if (!name) return std::unexpected(name.error());
  return take_single_instance_named(*name, args, working_folder, std::move(on_second),
                                    answer_limit);
}

}  // namespace velkaro::ui
