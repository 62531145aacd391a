#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "daemon/files/open_regular_file.hpp"

namespace velkaro::daemon::files {

Result<int> open_regular_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat st {};
  const auto stat_fd = [&] { return ::fstat(fd, &st); };
  const auto regular = [&] { return S_ISREG(st.st_mode); };
  if (stat_fd() != 0 || !regular()) {
    const int err = errno;
    ::close(fd);
    return fail(regular() ? std::strerror(err) : "not a regular file");
  }
  return fd;
}

}  // namespace velkaro::daemon::files
