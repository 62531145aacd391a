#include "core/platform/windows/win32_error.hpp"

#include <windows.h>

#include "runtime/utf16.hpp"

namespace velkaro::core::platform::windows {

std::string system_message(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) {
    text = runtime::from_wide(std::wstring_view(buffer, n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
      text.pop_back();
    }
  }
  if (buffer != nullptr) ::LocalFree(buffer);
  return text;
}

std::string os_error_text(std::uint32_t code) {
  const std::string text = system_message(code);
  const std::string suffix = "(os error " + std::to_string(code) + ")";
  return text.empty() ? suffix : text + " " + suffix;
}

std::string last_os_error_text() { return os_error_text(::GetLastError()); }

}  // namespace velkaro::core::platform::windows
