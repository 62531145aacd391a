#pragma once

// What is started for an installer, decided apart from the system calls that
// start it: the installer's kind, the argument vector of the install mode
// and, for Windows, the command line that hands that vector over unchanged.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::ui::updates {

enum class InstallerKind : std::uint8_t {
  kExecutable,
  kWindowsInstaller,  // an MSI package, started through msiexec.exe
};

// A Windows Installer package begins with the compound-file signature
// D0 CF 11 E0 A1 B1 1A E1; everything else counts as an executable.
InstallerKind installer_kind(std::string_view bytes);

// The facility's install modes; the configuration asks for passive.
enum class InstallMode : std::uint8_t { kBasicUi, kQuiet, kPassive };

// The file name under which an installer of `kind` is written, never one
// taken from its address.
std::string_view installer_file_name(InstallerKind kind);

// The program to start by its full path, and its whole argument vector
// (the first entry is the program itself).
struct InstallerCommand {
  std::filesystem::path program;
  std::vector<std::string> arguments;
};

// `windows` chooses the Windows forms: "/passive" and msiexec.exe from
// `system_folder` for a package, where Linux has "--passive". The
// program's own arguments follow a "--" (for a package: the property
// LAUNCHAPPARGS), so that the installer can hand them to the next start.
InstallerCommand installer_command(InstallerKind kind, const std::filesystem::path& installer,
                                   InstallMode mode,
                                   const std::vector<std::string>& program_arguments, bool windows,
                                   const std::filesystem::path& system_folder = {});

// The command line that CommandLineToArgvW (and the C runtime's reader)
// splits back into exactly `arguments`: each entry that is empty or holds
// white space or a quote is quoted, with the backslashes before a quote
// doubled.
std::string windows_command_line(const std::vector<std::string>& arguments);

}  // namespace velkaro::ui::updates
