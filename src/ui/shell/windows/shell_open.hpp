#pragma once

// The system's "open" action on one file or address, with the default
// application for it.

#include <string>

#include "runtime/result.hpp"

namespace velkaro::ui::shell::windows {

// `target` goes to the shell as the file to open, never as part of a
// command line: no parameters are passed and nothing in it is split. Fails
// with the system's reason.
Result<void> open_with_shell(const std::wstring& target);

}  // namespace velkaro::ui::shell::windows
