#include "daemon/transfer/received_file.hpp"

#include <windows.h>

#include <algorithm>
#include <system_error>

namespace velkaro::daemon::transfer {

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
  return ReceivedFile(reinterpret_cast<Handle>(handle));
}

Result<void> ReceivedFile::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD wrote = 0;
    if (!::WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), want, &wrote, nullptr)) {
      return fail(last_error_text());
    }
    bytes = bytes.subspan(wrote);
  }
  return {};
}

void ReceivedFile::close() {
  if (open_) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  open_ = false;
}

}  // namespace velkaro::daemon::transfer
