#include "ui/updates/installer_command.hpp"

#include <array>

#ifdef _WIN32
#include "runtime/utf16.hpp"
#endif

namespace velkaro::ui::updates {

namespace {

constexpr std::array<unsigned char, 8> kCompoundFileSignature = {0xD0, 0xCF, 0x11, 0xE0,
                                                                 0xA1, 0xB1, 0x1A, 0xE1};

std::string_view mode_argument(InstallMode mode, bool windows) {
  switch (mode) {
    case InstallMode::kPassive:
      return windows ? "/passive" : "--passive";
    case InstallMode::kQuiet:
      return windows ? "/quiet" : "--quiet";
    case InstallMode::kBasicUi:
      break;
  }
  return {};
}

// A path as UTF-8 text on every system.
std::string path_text(const std::filesystem::path& p) {
#ifdef _WIN32
  return runtime::from_wide(p.wstring());
#else
  return p.string();
#endif
}

void quote_into(std::string& out, std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    out += arg;
    return;
  }
  out += '"';
  std::size_t backslashes = 0;
  for (const char ch : arg) {
    if (ch == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each is doubled, and
    // the quote itself escaped.
    out.append(ch == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += ch;
  }
  out.append(2 * backslashes, '\\');
  out += '"';
}

}  // namespace

InstallerKind installer_kind(std::string_view bytes) {
  if (bytes.size() < kCompoundFileSignature.size()) return InstallerKind::kExecutable;
  for (std::size_t i = 0; i < kCompoundFileSignature.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) != kCompoundFileSignature[i]) {
      return InstallerKind::kExecutable;
    }
  }
  return InstallerKind::kWindowsInstaller;
}

std::string_view installer_file_name(InstallerKind kind) {
#ifdef _WIN32
  return kind == InstallerKind::kWindowsInstaller ? "velkaro-installer.msi"
                                                  : "velkaro-installer.exe";
#else
  return kind == InstallerKind::kWindowsInstaller ? "velkaro-installer.msi" : "velkaro-installer";
#endif
}

InstallerCommand installer_command(InstallerKind kind, const std::filesystem::path& installer,
                                   InstallMode mode,
                                   const std::vector<std::string>& program_arguments, bool windows,
                                   const std::filesystem::path& system_folder) {
  InstallerCommand command;
  const auto mode_arg = mode_argument(mode, windows);
  if (kind == InstallerKind::kWindowsInstaller) {
    command.program = system_folder / "msiexec.exe";
    command.arguments = {path_text(command.program), "/i", path_text(installer)};
    if (!mode_arg.empty()) command.arguments.emplace_back(mode_arg);
    if (!program_arguments.empty()) {
      command.arguments.push_back("LAUNCHAPPARGS=" + windows_command_line(program_arguments));
    }
    return command;
  }
  command.program = installer;
  command.arguments = {path_text(installer)};
  if (!mode_arg.empty()) command.arguments.emplace_back(mode_arg);
  if (!program_arguments.empty()) {
    command.arguments.emplace_back("--");
    command.arguments.insert(command.arguments.end(), program_arguments.begin(),
                             program_arguments.end());
  }
  return command;
}

std::string windows_command_line(const std::vector<std::string>& arguments) {
  std::string out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i != 0) out += ' ';
    quote_into(out, arguments[i]);
  }
  return out;
}

}  // namespace velkaro::ui::updates
