#include <windows.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "ui/login_start/login_start.hpp"

namespace velkaro::ui::login_start {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"Velkaro";

std::string system_text(DWORD code) {
  return std::error_code(static_cast<int>(code), std::system_category()).message();
}

// The Run key of the current user, opened for `access`; the system's error
// code on failure.
struct RunKey {
  HKEY key = nullptr;
  LSTATUS status = ERROR_SUCCESS;
  explicit RunKey(REGSAM access) {
    status = ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, access, nullptr, &key,
                               nullptr);
  }
  ~RunKey() {
    if (key) ::RegCloseKey(key);
  }
  RunKey(const RunKey&) = delete;
  RunKey& operator=(const RunKey&) = delete;
};

std::wstring executable_wide(DWORD& error) {
  // Grown until the whole path fits: a cut path would start nothing.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      error = ::GetLastError();
      return {};
    }
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    if (buffer.size() >= 32768) {
      error = ERROR_INSUFFICIENT_BUFFER;
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

Result<std::filesystem::path> current_executable() {
  DWORD error = ERROR_SUCCESS;
  auto wide = executable_wide(error);
  if (wide.empty()) return fail("Could not find the app: " + system_text(error));
  return std::filesystem::path(std::move(wide));
}

Result<std::string> set_autostart() {
  auto exe = current_executable();
  if (!exe) return std::unexpected(std::move(exe.error()));
  return set_autostart_for(*exe);
}

Result<std::string> set_autostart_for(const std::filesystem::path& exe) {
  // The wide path goes into the value unchanged, so no character is lost.
  const std::wstring data = L"\"" + exe.native() + L"\" --background";
  RunKey run(KEY_SET_VALUE);
  if (run.status != ERROR_SUCCESS) {
    return fail("Failed to add the login item: " + system_text(static_cast<DWORD>(run.status)));
  }
  const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  const LSTATUS set = ::RegSetValueExW(run.key, kValueName, 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(data.c_str()), bytes);
  if (set != ERROR_SUCCESS) {
    return fail("Failed to add the login item: " + system_text(static_cast<DWORD>(set)));
  }
  remove_legacy_startup_shortcut();
  return std::string(kEnabledText);
}

Result<std::string> clear_autostart() {
  HKEY key = nullptr;
  LSTATUS opened =
      ::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
  if (opened == ERROR_SUCCESS) {
    const LSTATUS query = ::RegQueryValueExW(key, kValueName, nullptr, nullptr, nullptr, nullptr);
    LSTATUS outcome = ERROR_SUCCESS;
    if (query == ERROR_SUCCESS) {
      outcome = ::RegDeleteValueW(key, kValueName);
    } else if (query != ERROR_FILE_NOT_FOUND) {
      // A value that cannot be looked at may still start the program.
      outcome = query;
    }
    ::RegCloseKey(key);
    if (outcome != ERROR_SUCCESS && outcome != ERROR_FILE_NOT_FOUND) {
      return fail("Failed to remove the login item: " + system_text(static_cast<DWORD>(outcome)));
    }
  } else if (opened != ERROR_FILE_NOT_FOUND) {
    return fail("Failed to remove the login item: " + system_text(static_cast<DWORD>(opened)));
  }
  remove_legacy_startup_shortcut();
  return std::string(kDisabledText);
}

bool is_autostart_enabled() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return false;
  }
  const LSTATUS query = ::RegQueryValueExW(key, kValueName, nullptr, nullptr, nullptr, nullptr);
  ::RegCloseKey(key);
  return query == ERROR_SUCCESS;
}

void remove_legacy_startup_shortcut() {
  const wchar_t* appdata = ::_wgetenv(L"APPDATA");
  if (!appdata || !*appdata) return;
  const std::wstring path =
      std::wstring(appdata) +
      L"\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\Velkaro Daemon.lnk";
  ::DeleteFileW(path.c_str());
}

}  // namespace velkaro::ui::login_start
