#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "daemon/files/open_regular_file.hpp"

namespace velkaro::daemon::files {

Result<int> open_regular_file(const std::filesystem::path& path) {
  const int fd = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return fail(std::strerror(errno));
  struct _stat64 st {};
  const auto stat_fd = [&] { return ::_fstat64(fd, &st); };
  const auto regular = [&] { return (st.st_mode & _S_IFMT) == _S_IFREG; };
  if (stat_fd() != 0 || !regular()) {
    const int err = errno;
    ::_close(fd);
    return fail(regular() ? std::strerror(err) : "not a regular file");
  }
  return fd;
}

}  // namespace velkaro::daemon::files
