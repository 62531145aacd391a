#include "runtime/user_dirs.hpp"

namespace velkaro::runtime {

Result<std::filesystem::path> config_dir() {
  auto root = user_config_root();
  if (!root) return fail("Could not determine config directory");
  return *root / "velkaro";
}

Result<std::filesystem::path> cache_dir() {
  auto root = user_cache_root();
  if (!root) return fail("Could not determine cache directory");
  return *root / "velkaro";
}

}  // namespace velkaro::runtime
