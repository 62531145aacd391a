#include "daemon/virtual_files/windows/hresult_text.hpp"

#include <cstdio>

#include "core/platform/windows/win32_error.hpp"

namespace velkaro::daemon::virtual_files {

std::string hresult_text(std::int32_t result) {
  const std::string text =
      core::platform::windows::system_message(static_cast<std::uint32_t>(result));
  char number[32];
  std::snprintf(number, sizeof number, "(HRESULT 0x%08lX)",
                static_cast<unsigned long>(static_cast<std::uint32_t>(result)));
  return text.empty() ? number : text + " " + number;
}

}  // namespace velkaro::daemon::virtual_files
