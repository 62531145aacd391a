#pragma once

// The system's text for an error code of the calling platform (errno on
// Linux, a Win32 error code on Windows), as "<message> (os error <code>)".

#include <cstdint>
#include <string>

namespace velkaro::ui::shell {

std::string system_error_text(std::uint32_t code);

// The text of the calling thread's last error (errno, or GetLastError).
std::string last_system_error_text();

}  // namespace velkaro::ui::shell
