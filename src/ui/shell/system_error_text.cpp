#include "ui/shell/system_error_text.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <system_error>
#endif

#include <string_view>

#include "runtime/utf16.hpp"

namespace velkaro::ui::shell {

namespace {

std::string message_of(std::uint32_t code) {
#ifdef _WIN32
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n > 0 && buffer ? runtime::from_wide(std::wstring_view(buffer, n)) : "";
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
#else
  return std::system_category().message(static_cast<int>(code));
#endif
}

}  // namespace

std::string system_error_text(std::uint32_t code) {
  const std::string message = message_of(code);
  const std::string suffix = "(os error " + std::to_string(code) + ")";
  return message.empty() ? suffix : message + " " + suffix;
}

std::string last_system_error_text() {
#ifdef _WIN32
  return system_error_text(::GetLastError());
#else
  return system_error_text(static_cast<std::uint32_t>(errno));
#endif
}

}  // namespace velkaro::ui::shell
