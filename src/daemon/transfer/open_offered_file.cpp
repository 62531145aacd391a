#include "daemon/transfer/open_offered_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "daemon/transfer/file_jobs.hpp"
#include "runtime/utf8.hpp"

namespace velkaro::daemon::transfer {
namespace {

std::string cannot_read(const std::string& name, const std::string& why) {
  return fmt::format("{} cannot be read: {}", name, why);
}

std::string changed(const std::string& name) {
  return fmt::format("{} changed since it was copied", name);
}

// Valid UTF-8 of `bytes`, each broken sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    const auto step = runtime::decode_utf8(bytes);
    if (step.length == 0) break;
    if (step.valid()) {
      out.append(bytes.substr(0, step.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    bytes.remove_prefix(step.length);
  }
  return out;
}

#ifdef _WIN32
std::string last_error_text() {
  return std::system_category().message(static_cast<int>(::GetLastError()));
}

class WindowsFile final : public OfferedFile {
 public:
  WindowsFile(HANDLE handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  ~WindowsFile() override { ::CloseHandle(handle_); }
  Result<std::size_t> read(std::span<std::uint8_t> into) override {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
    if (!::ReadFile(handle_, into.data(), want, &got, nullptr)) {
      return fail(cannot_read(name_, last_error_text()));
    }
    return static_cast<std::size_t>(got);
  }
  const std::string& name() const override { return name_; }

 private:
  HANDLE handle_;
  std::string name_;
};
#else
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
#endif

}  // namespace

std::string offered_file_name(const std::filesystem::path& path) {
  const auto last = path.filename();
  const auto& shown = last.empty() ? path : last;
  const auto text = shown.u8string();
  return lossy_utf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

Result<OpenedRange> open_offered_file_now(const std::filesystem::path& path, std::uint64_t size,
                                          std::uint64_t offset) {
  const std::string name = offered_file_name(path);
#ifdef _WIN32
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(cannot_read(name, last_error_text()));
  auto file = std::make_unique<WindowsFile>(handle, name);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info))
    return fail(cannot_read(name, last_error_text()));
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return fail(changed(name));
  const std::uint64_t current =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (current != size || offset > current) return fail(changed(name));
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(handle, to, nullptr, FILE_BEGIN)) {
    return fail(cannot_read(name, last_error_text()));
  }
#else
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
#endif
  // offset <= size here, so the length cannot wrap.
  return OpenedRange{std::move(file), size - offset};
}

asio::awaitable<Result<OpenedRange>> open_offered_file(std::filesystem::path path,
                                                       std::uint64_t size, std::uint64_t offset) {
  const std::string name = offered_file_name(path);
  // Named apart from the co_await: g++ 12 destroys a temporary closure of a
  // co_await expression twice.
  auto job = [path = std::move(path), size, offset] {
    return open_offered_file_now(path, size, offset);
  };
  auto opened = co_await run_file_job(FileJob::open, std::move(job));
  if (!opened) co_return fail(cannot_read(name, std::string(kBackgroundFailed)));
  co_return std::move(*opened);
}

asio::awaitable<Result<OpenedStart>> open_offered_file_and_read(std::filesystem::path path,
                                                                std::uint64_t size,
                                                                std::uint64_t offset,
                                                                std::span<std::uint8_t> into) {
  const std::string name = offered_file_name(path);
  auto job = [path = std::move(path), size, offset, into]() -> Result<OpenedStart> {
    if (file_job_fails(FileJob::open)) throw std::runtime_error(std::string(kBackgroundFailed));
    auto opened = open_offered_file_now(path, size, offset);
    if (!opened) return fail(std::move(opened.error()));
    OpenedStart start{std::move(*opened), 0};
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(start.range.length, into.size()));
    if (want == 0) return start;
    if (file_job_fails(FileJob::read)) throw std::runtime_error(std::string(kBackgroundFailed));
    auto got = start.range.file->read(into.first(want));
    if (!got) return fail(std::move(got.error()));
    start.first = *got;
    return start;
  };
  auto opened = co_await run_on_pool(std::move(job));
  if (!opened) co_return fail(cannot_read(name, std::string(kBackgroundFailed)));
  co_return std::move(*opened);
}

asio::awaitable<Result<std::size_t>> read_offered_file(OfferedFile& file,
                                                       std::span<std::uint8_t> into) {
  // On the pool even when the bytes are in the system's cache: the caller
  // sends the block before while this one is read, and copying a block here
  // would take the connection's thread from that.
  auto read = [&file, into] { return file.read(into); };
  if (auto got = co_await run_file_job(FileJob::read, std::move(read))) co_return std::move(*got);
  co_return fail(cannot_read(file.name(), std::string(kBackgroundFailed)));
}

}  // namespace velkaro::daemon::transfer
