#include "daemon/transfer/received_file.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace velkaro::daemon::transfer {

#ifdef _WIN32
namespace {
std::string last_error_text() {
  return std::system_category().message(static_cast<int>(::GetLastError()));
}
}  // namespace

Result<ReceivedFile> ReceivedFile::create(const std::filesystem::path& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(last_error_text());
  return ReceivedFile(handle);
}

Result<void> ReceivedFile::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD wrote = 0;
    if (!::WriteFile(static_cast<HANDLE>(handle_), bytes.data(), want, &wrote, nullptr)) {
      return fail(last_error_text());
    }
    bytes = bytes.subspan(wrote);
  }
  return {};
}

void ReceivedFile::close() {
  if (open_) ::CloseHandle(static_cast<HANDLE>(handle_));
  open_ = false;
}
#else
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
    const auto wrote = ::write(handle_, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(std::generic_category().message(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return {};
}

void ReceivedFile::close() {
  if (open_) ::close(handle_);
  open_ = false;
}
#endif

ReceivedFile::ReceivedFile(ReceivedFile&& other) noexcept
    : handle_(other.handle_), open_(std::exchange(other.open_, false)) {}

ReceivedFile& ReceivedFile::operator=(ReceivedFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

ReceivedFile::~ReceivedFile() { close(); }

}  // namespace velkaro::daemon::transfer
