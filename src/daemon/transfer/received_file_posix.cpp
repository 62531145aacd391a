#include "daemon/transfer/received_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velkaro::daemon::transfer {

Result<ReceivedFile> ReceivedFile::create(const std::filesystem::path& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(std::generic_category().message(errno));
  return ReceivedFile(fd);
}

Result<void> ReceivedFile::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const auto wrote = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(std::generic_category().message(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return {};
}

void ReceivedFile::close() {
  if (open_) ::close(static_cast<int>(handle_));
  open_ = false;
}

}  // namespace velkaro::daemon::transfer
