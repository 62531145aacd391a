#pragma once

// The operating system's text for a Win32 error code.

#include <cstdint>
#include <string>

namespace velkaro::core::platform::windows {

// The system's own message for `code` (a Win32 error or an HRESULT),
// without its line end; empty when it has none.
std::string system_message(std::uint32_t code);

// "Access is denied. (os error 5)"; the code alone when the system has no
// text for it.
std::string os_error_text(std::uint32_t code);

// The text of the calling thread's last error.
std::string last_os_error_text();

}  // namespace velkaro::core::platform::windows
