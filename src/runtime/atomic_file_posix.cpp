#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/atomic_file.hpp"

namespace velkaro::runtime {

namespace {

std::string os_error(int err) { return std::strerror(err); }

std::string temp_suffix() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s = ".tmp-";
  auto v = rng();
  for (int i = 0; i < 12; ++i, v >>= 4) s += kDigits[v & 15];
  return s;
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   FileAccess access) {
  std::error_code ec;
  const auto folder = path.parent_path();
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());
  }
  // Temporary files of a writer that was killed halfway are not left for good.
  detail::remove_stale_temporary_files_once(path);
  const auto temp = path.string() + temp_suffix();
  const mode_t mode = access == FileAccess::kOwnerOnly ? 0600 : 0644;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail("cannot create " + temp + ": " + os_error(errno));
  // The umask may have taken bits away from 0644 but must never add any to
  // a secret; fchmod makes owner-only exact.
  if (access == FileAccess::kOwnerOnly) ::fchmod(fd, 0600);
  auto written = write_all(fd, bytes);
  if (written && ::fsync(fd) != 0) written = fail(os_error(errno));
  if (::close(fd) != 0 && written) written = fail(os_error(errno));
  if (!written) {
    ::unlink(temp.c_str());
    return fail("cannot write " + path.string() + ": " + written.error().text());
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail("cannot replace " + path.string() + ": " + os_error(err));
  }
  if (!folder.empty()) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("cannot open " + path.string() + ": " + os_error(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail("cannot read " + path.string() + ": " + os_error(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::filesystem::path> move_aside_as_bad(const std::filesystem::path& path) {
  auto bad = path;
  bad += ".bad";
  if (::rename(path.c_str(), bad.c_str()) != 0) {
    return fail("cannot move " + path.string() + " aside: " + os_error(errno));
  }
  return bad;
}

}  // namespace velkaro::runtime
