#pragma once

// A private configuration folder for a test: XDG_CONFIG_HOME points at a
// fresh temporary folder while the fixture lives, so the settings file the
// code under test reads and writes is a real file there. The folder is made
// in memory (/dev/shm) where there is one: every save flushes the file to
// disk, and hundreds of saves on a disk take seconds.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace velkaro::ui::testing {

class SettingsFolder {
 public:
  SettingsFolder() {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path();
    std::string pattern = (base / "velkaro-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  ~SettingsFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    if (old_) {
      ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  SettingsFolder(const SettingsFolder&) = delete;
  SettingsFolder& operator=(const SettingsFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path folder() const { return root_ / "velkaro"; }
  std::filesystem::path file() const { return folder() / "ui-settings.json"; }
  std::filesystem::path bad_file() const { return folder() / "ui-settings.json.bad"; }

  void write(std::string_view bytes) const {
    std::filesystem::create_directories(folder());
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  static std::optional<std::string> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

 private:
  std::filesystem::path root_;
  std::optional<std::string> old_;
};

}  // namespace velkaro::ui::testing
