#pragma once

// Writing a verified installer to disk and starting it, with the system's
// own calls and no shell: the bytes go by exclusive create under a fixed
// name into a fresh folder that only this user can reach, and the program
// gets its arguments one by one.

#include <filesystem>
#include <string_view>

#include "runtime/result.hpp"
#include "ui/updates/installer_command.hpp"

namespace velkaro::ui::updates {

struct StagedInstaller {
  std::filesystem::path folder;
  std::filesystem::path file;
};

// Makes a fresh folder in `parent` (the system's temporary folder when
// empty) that only this user may open (0700; on Windows a DACL of this user
// and the system alone) and writes `bytes` into a new file of
// `installer_file_name(kind)` there, executable by this user. The folder is
// gone again when this fails.
Result<StagedInstaller> stage_installer(std::string_view bytes, InstallerKind kind,
                                        const std::filesystem::path& parent = {});

// Removes the folder and what it holds.
void remove_staged_installer(const StagedInstaller& staged);

// Starts `command` and returns once the system has started it, without
// waiting for it; the installer outlives this program. Fails with the
// system's reason.
Result<void> start_installer(const InstallerCommand& command);

// Whether this system starts `kind`, and the folder of its programs
// (System32 on Windows, where msiexec.exe lives; empty elsewhere).
bool installer_kind_supported(InstallerKind kind);
std::filesystem::path system_program_folder();

}  // namespace velkaro::ui::updates
