#include "daemon/files/local_entry.hpp"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#endif

namespace velkaro::daemon::clipboard {

#ifdef _WIN32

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

#else

Result<LocalEntryInfo> local_entry_info(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
  LocalEntryInfo info;
  if (S_ISLNK(st.st_mode)) {
    info.kind = LocalEntryKind::kLink;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = LocalEntryKind::kFolder;
  } else if (!S_ISREG(st.st_mode)) {
    info.kind = LocalEntryKind::kOther;
  } else {
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.last_write = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                      static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  }
  return info;
}

#endif

Result<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return fail(ec.message());
  std::vector<std::filesystem::path> paths;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    paths.push_back(it->path());
  }
  if (ec) return fail(ec.message());
  return paths;
}

namespace {

// Removes one entry whose contents (for a folder) are gone already.
void remove_entry(const std::filesystem::path& path, LocalEntryKind kind) {
#ifdef _WIN32
  // A junction or a link to a folder goes with RemoveDirectoryW, which
  // removes the link and leaves its target alone.
  if (kind == LocalEntryKind::kLink &&
      (::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::RemoveDirectoryW(path.c_str());
    return;
  }
#else
  (void)kind;
#endif
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

void remove_without_following(const std::filesystem::path& path) {
  // Without recursion, so that a deep tree cannot exhaust the stack: a folder
  // is removed once everything below it has been visited.
  struct Pending {
    std::filesystem::path path;
    LocalEntryKind kind;
    bool listed = false;
  };
  std::vector<Pending> stack;
  if (auto info = local_entry_info(path)) stack.push_back({path, info->kind});
  while (!stack.empty()) {
    auto& top = stack.back();
    if (top.kind != LocalEntryKind::kFolder || top.listed) {
      remove_entry(top.path, top.kind);
      stack.pop_back();
      continue;
    }
    top.listed = true;
    auto inside = list_folder(top.path);
    if (!inside) continue;
    for (auto& child : *inside) {
      if (auto info = local_entry_info(child)) stack.push_back({std::move(child), info->kind});
    }
  }
}

}  // namespace velkaro::daemon::clipboard
