#pragma once

// Where the daemon program is: the build puts velkaro-daemon beside the
// desktop program under the sidecar name velkarod (velkarod.exe on
// Windows), and the desktop program starts it from its own folder. A test
// names another program file instead.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "ui/shell/child_process.hpp"

namespace velkaro::ui::daemon_process {

// The sidecar name of the daemon program.
inline constexpr std::string_view kSidecarName = "velkarod";

class SidecarProgram {
 public:
  // The sidecar in the folder of the running executable.
  static SidecarProgram beside_executable();
  // This program file, whatever the sidecar name.
  static SidecarProgram at(std::filesystem::path program);
  // The sidecar in `folder`, or the reason no folder is known.
  explicit SidecarProgram(Result<std::filesystem::path> folder) : folder_(std::move(folder)) {}

  // The command that starts the sidecar named `name`, without arguments.
  // Fails when the folder of the program file cannot be found.
  Result<shell::ChildCommand> command(std::string_view name) const;

 private:
  Result<std::filesystem::path> folder_;
  std::optional<std::filesystem::path> program_;
};

// The folder of the running executable.
Result<std::filesystem::path> executable_folder();

}  // namespace velkaro::ui::daemon_process
