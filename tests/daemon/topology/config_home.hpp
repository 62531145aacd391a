#pragma once

// Points the per-user folders (XDG configuration and cache roots) at a
// fresh temporary folder while it lives, so that the daemon's files land
// there.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "temp_dir.hpp"

namespace velkaro::testing {

class ConfigHome {
 public:
  ConfigHome() {
    save("XDG_CONFIG_HOME", config_);
    save("XDG_CACHE_HOME", cache_);
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir_.path() / "cache").c_str(), 1);
  }
  ~ConfigHome() {
    restore("XDG_CONFIG_HOME", config_);
    restore("XDG_CACHE_HOME", cache_);
  }
  ConfigHome(const ConfigHome&) = delete;
  ConfigHome& operator=(const ConfigHome&) = delete;

  // The daemon's own folder: <config root>/velkaro.
  std::filesystem::path velkaro() const { return dir_.path() / "config" / "velkaro"; }

 private:
  static void save(const char* name, std::optional<std::string>& into) {
    if (const char* v = std::getenv(name)) into = v;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  TempDir dir_;
  std::optional<std::string> config_;
  std::optional<std::string> cache_;
};

}  // namespace velkaro::testing
