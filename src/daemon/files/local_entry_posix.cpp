#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "daemon/files/local_entry.hpp"

namespace velkaro::daemon::files {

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

void remove_entry(const std::filesystem::path& path, LocalEntryKind) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace velkaro::daemon::files
