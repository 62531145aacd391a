#include <cstdlib>
#include <optional>
#include <string_view>

#include <pwd.h>
#include <unistd.h>

#include "runtime/user_dirs.hpp"

namespace velkaro::runtime {

namespace {

// An XDG variable counts only when it holds an absolute path.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  std::filesystem::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<std::filesystem::path> home_dir() {
  if (auto h = absolute_env("HOME")) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    return std::filesystem::path(pw->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> user_config_root() {
  if (auto p = absolute_env("XDG_CONFIG_HOME")) return *p;
  if (auto h = home_dir()) return *h / ".config";
  return fail("Could not determine config directory");
}

Result<std::filesystem::path> user_cache_root() {
  if (auto p = absolute_env("XDG_CACHE_HOME")) return *p;
  if (auto h = home_dir()) return *h / ".cache";
  return fail("Could not determine cache directory");
}

}  // namespace velkaro::runtime
