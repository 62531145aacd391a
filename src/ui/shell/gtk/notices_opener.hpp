#pragma once

// Opens a file (the program's notices files) with the desktop's default
// application for its type.

#include <filesystem>

#include "runtime/result.hpp"

namespace velkaro::ui::shell::gtk {

// The path goes to the application as one file: URI; no shell reads it, so
// nothing in the name is taken as a command. Fails with the system's reason.
Result<void> open_with_default_app(const std::filesystem::path& path);

}  // namespace velkaro::ui::shell::gtk
