// The running applications of this desktop: the top-level windows Windows
// lists, each named after its process's executable and that executable's
// file description.

#include <windows.h>

#include <dwmapi.h>

#include <cwchar>
#include <map>
#include <mutex>

#include "core/platform/running_apps.hpp"
#include "core/platform/windows/running_apps.hpp"
#include "runtime/utf16.hpp"

namespace velkaro::core::platform {

namespace {

using windows::RunningApp;

std::string text_of(const wchar_t* units, std::size_t count) {
  return runtime::from_wide(std::wstring_view(units, count));
}

// The file description of an executable's version resource, in its first
// listed language.
std::optional<std::string> read_description(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> data(size, 0);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return std::nullopt;

  void* translation = nullptr;
  UINT translation_bytes = 0;
  if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &translation,
                        &translation_bytes) ||
      translation == nullptr || translation_bytes < 4) {
    return std::nullopt;
  }
  const auto* words = static_cast<const WORD*>(translation);
  wchar_t query[64];
  std::swprintf(query, std::size(query), L"\\StringFileInfo\\%04x%04x\\FileDescription",
                unsigned{words[0]}, unsigned{words[1]});
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(data.data(), query, &value, &length) || value == nullptr || length == 0) {
    return std::nullopt;
  }
  // The length counts UTF-16 units; the resource may include its NUL.
  const std::size_t available = (data.data() + data.size()) - static_cast<unsigned char*>(value);
  const std::size_t units = std::min<std::size_t>(length, available / sizeof(wchar_t));
  return windows::clean_description(text_of(static_cast<const wchar_t*>(value), units));
}

// Descriptions by full image path, for the whole process; an executable
// without one is remembered as having none.
std::optional<std::string> cached_description(const std::wstring& path) {
  static std::mutex mu;
  static std::map<std::wstring, std::optional<std::string>> cache;
  std::lock_guard lock(mu);
  auto it = cache.find(path);
  if (it == cache.end()) it = cache.emplace(path, read_description(path)).first;
  return it->second;
}

std::optional<RunningApp> app_of_window(HWND window) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return std::nullopt;
  wchar_t buffer[1024];
  DWORD size = std::size(buffer);
  const BOOL ok = ::QueryFullProcessImageNameW(process, 0, buffer, &size);
  ::CloseHandle(process);
  if (!ok) return std::nullopt;
  const std::wstring path(buffer, size);
  const std::optional<std::string> description = cached_description(path);
  return windows::app_from_image(text_of(path.data(), path.size()), description);
}

bool is_cloaked(HWND window) {
  DWORD cloaked = 0;
  const HRESULT hr = ::DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof(cloaked));
  return SUCCEEDED(hr) && cloaked != 0;
}

BOOL CALLBACK collect_window(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

AppInfo to_app_info(RunningApp app) { return {std::move(app.id), std::move(app.name)}; }

}  // namespace

std::vector<AppInfo> list_running_apps() {
  std::vector<HWND> windows;
  ::EnumWindows(collect_window, reinterpret_cast<LPARAM>(&windows));

  std::vector<RunningApp> apps;
  for (HWND window : windows) {
    windows::WindowFacts facts;
    facts.cloaked = is_cloaked(window);
    facts.visible = ::IsWindowVisible(window) != FALSE;
    facts.has_owner = ::GetWindow(window, GW_OWNER) != nullptr;
    facts.ex_style = static_cast<std::uint32_t>(::GetWindowLongW(window, GWL_EXSTYLE));
    facts.title_length = ::GetWindowTextLengthW(window);
    if (!windows::is_listed_window(facts)) continue;
    if (auto app = app_of_window(window)) apps.push_back(std::move(*app));
  }
  apps = windows::filter_running_apps(apps);
  windows::sort_running_apps(apps);

  std::vector<AppInfo> out;
  out.reserve(apps.size());
  for (auto& app : apps) out.push_back(to_app_info(std::move(app)));
  return out;
}

std::optional<AppInfo> foreground_app() {
  const HWND window = ::GetForegroundWindow();
  if (window == nullptr) return std::nullopt;
  auto app = app_of_window(window);
  if (!app) return std::nullopt;
  return to_app_info(std::move(*app));
}

}  // namespace velkaro::core::platform
