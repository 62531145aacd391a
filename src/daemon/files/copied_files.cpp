#include "daemon/files/copied_files.hpp"

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace velkaro::daemon::clipboard {

namespace {

// Reads at most `limit` bytes (the size the walk saw, so that a file that
// grows meanwhile cannot fill the memory); any failure to open or read gives
// the system's reason. Only regular files are read: a pipe or a device would
// block or never end.
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path,
                                                  std::uint64_t limit) {
#ifdef _WIN32
  const int fd = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  struct _stat64 st {};
  const auto stat_fd = [&] { return ::_fstat64(fd, &st); };
  const auto regular = [&] { return (st.st_mode & _S_IFMT) == _S_IFREG; };
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  const auto stat_fd = [&] { return ::fstat(fd, &st); };
  const auto regular = [&] { return S_ISREG(st.st_mode); };
#endif
  if (fd < 0) return fail(std::strerror(errno));
  if (stat_fd() != 0 || !regular()) {
    const int err = errno;
    ::close(fd);
    return fail(regular() ? std::strerror(err) : "not a regular file");
  }
  std::vector<std::uint8_t> bytes;
  unsigned char buf[65536];
  while (bytes.size() < limit) {
    const auto want =
        static_cast<unsigned>(std::min<std::uint64_t>(sizeof buf, limit - bytes.size()));
    const auto n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(std::strerror(err));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

Result<std::vector<core::protocol::ClipboardFile>> read_copied_files(
    std::vector<CopiedEntry> entries) {
  std::vector<core::protocol::ClipboardFile> out;
  out.reserve(entries.size());
  for (auto& entry : entries) {
    core::protocol::ClipboardFile file{std::move(entry.name), entry.size, std::nullopt};
    if (entry.size) {
      auto bytes = read_whole_file(entry.local_path, *entry.size);
      if (!bytes) {
        return fail(
            std::move(bytes.error()).context(entry.local_path.string() + " cannot be read"));
      }
      file.contents = std::move(*bytes);
    }
    out.push_back(std::move(file));
  }
  return out;
}

}  // namespace velkaro::daemon::clipboard
