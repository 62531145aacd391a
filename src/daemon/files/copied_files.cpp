#include "daemon/files/copied_files.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "daemon/files/open_regular_file.hpp"

namespace velkaro::daemon::files {

namespace {

// Reads at most `limit` bytes (the size the walk saw, so that a file that
// grows meanwhile cannot fill the memory); any failure to open or read gives
// the system's reason. Only regular files are read: a pipe or a device would
// block or never end.
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path,
                                                  std::uint64_t limit) {
  auto opened = open_regular_file(path);
  if (!opened) return fail(std::move(opened.error()));
  const int fd = *opened;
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

}  // namespace velkaro::daemon::files
