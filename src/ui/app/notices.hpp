#pragma once

// The notices viewer: the program's licence and the notices of the libraries
// it uses, opened from the resource folder with the system's default
// application.

#include "runtime/result.hpp"
#include "ui/app/license_text.hpp"
#include "ui/shell/desktop_shell.hpp"

namespace velkaro::ui::app {

// Opens "LICENSE.txt" or "THIRD-PARTY-NOTICES.txt" of the resource folder.
// Fails with "Could not locate {}: {}", "\"{}\" is missing from this
// installation" or "Could not open {}: {}", {} being the file name.
Result<void> notices_file_path(shell::DesktopShell& shell, LicenseText text);

}  // namespace velkaro::ui::app
