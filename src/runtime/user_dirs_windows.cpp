#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "runtime/user_dirs.hpp"

namespace velkaro::runtime {

namespace {

// The current path of a known folder for this user.
Result<std::filesystem::path> known_folder(const KNOWNFOLDERID& id, const char* failure) {
  PWSTR raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  if (FAILED(hr) || raw == nullptr || *raw == L'\0') {
    ::CoTaskMemFree(raw);
    return fail(failure);
  }
  std::filesystem::path path(raw);
  ::CoTaskMemFree(raw);
  return path;
}

}  // namespace

Result<std::filesystem::path> user_config_root() {
  return known_folder(FOLDERID_RoamingAppData, "Could not determine config directory");
}

Result<std::filesystem::path> user_cache_root() {
  return known_folder(FOLDERID_LocalAppData, "Could not determine cache directory");
}

}  // namespace velkaro::runtime
