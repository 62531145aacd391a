#include "ipc/client/token_file_start.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace velkaro::ipc::client {

namespace {

std::string system_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

// Closes the descriptor on every way out.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::string> read_token_file_start(const std::filesystem::path& path, std::size_t limit) {
  // O_NOFOLLOW refuses a link in the last step of the path; the checks
  // below are made on the file that was opened, not on the name again.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) {
    if (errno == ELOOP) return fail("the token file is a link");
    return fail(system_text(errno));
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return fail(system_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("the token file is not a plain file");
  if (st.st_uid != ::geteuid()) return fail("the token file belongs to another user");
  std::string text;
  std::array<char, 1024> chunk{};
  while (text.size() < limit) {
    const auto n = ::read(file.fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_text(errno));
    }
    if (n == 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(n));
  }
  if (text.size() > limit) text.resize(limit);
  return text;
}

}  // namespace velkaro::ipc::client
