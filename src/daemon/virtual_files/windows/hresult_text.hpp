#pragma once
// The system's text for an HRESULT.

#include <cstdint>
#include <string>

namespace velkaro::daemon::virtual_files {

// "<the system's message> (HRESULT 0x800401D0)"; the number alone when the
// system has no text for it.
std::string hresult_text(std::int32_t result);

}  // namespace velkaro::daemon::virtual_files
