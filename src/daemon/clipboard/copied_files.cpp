#include "daemon/clipboard/copied_files.hpp"

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <cerrno>
#include <cstring>
#include <utility>

namespace velkaro::daemon::clipboard {

namespace {

// Reads to the end; any failure to open or read gives the system's reason.
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
#ifdef _WIN32
  const int fd = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
  if (fd < 0) return fail(std::strerror(errno));
  std::vector<std::uint8_t> bytes;
  unsigned char buf[65536];
  for (;;) {
    const auto n = ::read(fd, buf, sizeof buf);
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
      auto bytes = read_whole_file(entry.local_path);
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
