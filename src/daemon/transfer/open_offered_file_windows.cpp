#include "daemon/transfer/open_offered_file.hpp"

#include <windows.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "daemon/transfer/offered_file_texts.hpp"

namespace velkaro::daemon::transfer {
namespace {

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

}  // namespace

Result<OpenedRange> open_offered_file_now(const std::filesystem::path& path, std::uint64_t size,
                                          std::uint64_t offset) {
  const std::string name = offered_file_name(path);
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
  // offset <= size here, so the length cannot wrap.
  return OpenedRange{std::move(file), size - offset};
}

}  // namespace velkaro::daemon::transfer
