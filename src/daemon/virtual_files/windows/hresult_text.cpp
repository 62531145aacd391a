#include "daemon/virtual_files/windows/hresult_text.hpp"

#include <windows.h>

#include <cstdio>

#include "runtime/utf16.hpp"

namespace velkaro::daemon::virtual_files {

std::string hresult_text(std::int32_t result) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) {
    text = runtime::from_wide(std::wstring_view(buffer, n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
      text.pop_back();
    }
  }
  if (buffer != nullptr) ::LocalFree(buffer);
  char number[32];
  std::snprintf(number, sizeof number, "(HRESULT 0x%08lX)",
                static_cast<unsigned long>(static_cast<std::uint32_t>(result)));
  return text.empty() ? number : text + " " + number;
}

}  // namespace velkaro::daemon::virtual_files
