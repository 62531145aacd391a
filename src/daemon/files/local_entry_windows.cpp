#include <windows.h>

#include <system_error>

#include "daemon/files/local_entry.hpp"

namespace velkaro::daemon::files {

namespace {

std::string last_error_text() {
  return std::system_category().message(static_cast<int>(::GetLastError()));
}

}  // namespace

Result<LocalEntryInfo> local_entry_info(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    return fail(last_error_text());
  }
  LocalEntryInfo info;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    WIN32_FIND_DATAW find{};
    const HANDLE h = ::FindFirstFileW(path.c_str(), &find);
    if (h == INVALID_HANDLE_VALUE) return fail(last_error_text());
    ::FindClose(h);
    if (IsReparseTagNameSurrogate(find.dwReserved0)) {
      info.kind = LocalEntryKind::kLink;
      return info;
    }
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = LocalEntryKind::kFolder;
    return info;
  }
  info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info.last_write = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime);
  return info;
}

void remove_entry(const std::filesystem::path& path, LocalEntryKind kind) {
  // A junction or a link to a folder goes with RemoveDirectoryW, which
  // removes the link and leaves its target alone.
  if (kind == LocalEntryKind::kLink &&
      (::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::RemoveDirectoryW(path.c_str());
    return;
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace velkaro::daemon::files
