#pragma once

// Where the Linux program finds its resource files ("LICENSE.txt",
// "THIRD-PARTY-NOTICES.txt"): installed in <exe folder>/../share/velkaro, and
// in a build folder in the build's own copy of them.

#include <filesystem>

#include "runtime/result.hpp"

namespace velkaro::ui::shell::gtk {

// The installed folder beside `exe` when it exists, else `build_copy` when
// that exists; fails naming both when neither does.
Result<std::filesystem::path> resource_folder_for(const std::filesystem::path& exe,
                                                  const std::filesystem::path& build_copy);

// The folder for this running program.
Result<std::filesystem::path> program_resource_folder();

}  // namespace velkaro::ui::shell::gtk
