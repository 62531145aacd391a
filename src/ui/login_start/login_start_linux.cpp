#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "runtime/atomic_file.hpp"
#include "runtime/user_dirs.hpp"
#include "ui/login_start/desktop_entry.hpp"
#include "ui/login_start/login_start.hpp"

namespace velkaro::ui::login_start {

namespace {

Result<std::filesystem::path> autostart_file() {
  auto root = runtime::user_config_root();
  if (!root) return std::unexpected(std::move(root.error()));
  return *root / "autostart" / kDesktopEntryFileName;
}

}  // namespace

Result<std::filesystem::path> current_executable() {
  // Grown until the whole path fits: a cut path would start nothing.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      return fail("Could not find the app: " +
                  std::error_code(errno, std::system_category()).message());
    }
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(n)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::string> set_autostart() {
  auto exe = current_executable();
  if (!exe) return std::unexpected(std::move(exe.error()));
  return set_autostart_for(*exe);
}

Result<std::string> set_autostart_for(const std::filesystem::path& exe) {
  auto file = autostart_file();
  if (!file) return fail("Failed to add the login item: " + file.error().text());
  auto written = runtime::write_file_atomically(*file, autostart_desktop_entry(exe.native()));
  if (!written) return fail("Failed to add the login item: " + written.error().text());
  remove_legacy_startup_shortcut();
  return std::string(kEnabledText);
}

Result<std::string> clear_autostart() {
  auto file = autostart_file();
  if (file) {
    std::error_code ec;
    std::filesystem::remove(*file, ec);
    if (ec) return fail("Failed to remove the login item: " + ec.message());
  }
  remove_legacy_startup_shortcut();
  return std::string(kDisabledText);
}

bool is_autostart_enabled() {
  auto file = autostart_file();
  if (!file) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(*file, ec);
}

void remove_legacy_startup_shortcut() {}

}  // namespace velkaro::ui::login_start
