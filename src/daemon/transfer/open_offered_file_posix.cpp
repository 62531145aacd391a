#include "daemon/transfer/open_offered_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "daemon/transfer/offered_file_texts.hpp"

namespace velkaro::daemon::transfer {
namespace {

std::string errno_text(int code) { return std::generic_category().message(code); }

class PosixFile final : public OfferedFile {
 public:
  PosixFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~PosixFile() override { ::close(fd_); }
  Result<std::size_t> read(std::span<std::uint8_t> into) override {
    for (;;) {
      const auto got = ::read(fd_, into.data(), into.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return fail(cannot_read(name_, errno_text(errno)));
    }
  }
  const std::string& name() const override { return name_; }

 private:
  int fd_;
  std::string name_;
};

}  // namespace

Result<OpenedRange> open_offered_file_now(const std::filesystem::path& path, std::uint64_t size,
                                          std::uint64_t offset) {
  const std::string name = offered_file_name(path);
  int fd = -1;
  do {
    // Without waiting: a pipe put where the file was would block the open
    // until someone writes to it. Reads of a regular file never wait anyway.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(cannot_read(name, errno_text(errno)));
  auto file = std::make_unique<PosixFile>(fd, name);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(cannot_read(name, errno_text(errno)));
  // A folder or device put where the file was is not the copied file.
  if (!S_ISREG(info.st_mode)) return fail(changed(name));
  const auto current = static_cast<std::uint64_t>(info.st_size);
  if (current != size || offset > current) return fail(changed(name));
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return fail(cannot_read(name, errno_text(errno)));
  }
  // offset <= size here, so the length cannot wrap.
  return OpenedRange{std::move(file), size - offset};
}

}  // namespace velkaro::daemon::transfer
