#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "ui/output_redirect.hpp"

namespace velkaro::ui {

namespace {

bool is_null_device(int fd) {
  struct stat of_fd {};
  struct stat of_null {};
  if (::fstat(fd, &of_fd) != 0 || ::stat("/dev/null", &of_null) != 0) return false;
  return S_ISCHR(of_fd.st_mode) && of_fd.st_rdev == of_null.st_rdev;
}

bool is_closed(int fd) { return ::fcntl(fd, F_GETFD) < 0; }

}  // namespace

bool redirect_output_without_console(const std::filesystem::path& folder) {
  const bool no_output = is_closed(STDOUT_FILENO) || is_null_device(STDOUT_FILENO);
  for (int fd = 0; fd <= 2; ++fd) {
    if (!is_closed(fd)) continue;
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
  if (!no_output) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto path = folder / "app.log";
  const int log = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (log < 0) return false;
  // The program that writes the log holds it locked for as long as it runs
  // (standard output and error share the lock). A second launch, which only
  // hands over and ends, leaves that log whole instead of emptying it under
  // the running program.
  if (::flock(log, LOCK_EX | LOCK_NB) != 0) {
    ::close(log);
    return false;
  }
  (void)::ftruncate(log, 0);
  // An older log may have been made with wider permissions.
  (void)::fchmod(log, 0600);
  const bool out = ::dup2(log, STDOUT_FILENO) >= 0;
  const bool err = ::dup2(log, STDERR_FILENO) >= 0;
  ::close(log);
  return out || err;
}

}  // namespace velkaro::ui
