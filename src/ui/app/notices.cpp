#include "ui/app/notices.hpp"

#include <filesystem>
#include <string>
#include <system_error>

namespace velkaro::ui::app {

Result<void> notices_file_path(shell::DesktopShell& shell, LicenseText text) {
  const std::string name(license_file_name(text));
  auto folder = shell.resource_dir();
  if (!folder) return fail("Could not locate " + name + ": " + folder.error().text());
  const auto path = *folder / name;
  std::error_code ec;
  const bool present = std::filesystem::exists(path, ec);
  if (ec) return fail("Could not locate " + name + ": " + ec.message());
  if (!present) return fail("\"" + name + "\" is missing from this installation");
  // The path goes to the opener as one argument: nothing in it is read as
  // part of a command.
  if (auto opened = shell.open_path(path); !opened) {
    return fail("Could not open " + name + ": " + opened.error().text());
  }
  return {};
}

}  // namespace velkaro::ui::app
