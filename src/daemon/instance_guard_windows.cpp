// One daemon per user on Windows: an exclusive lock over daemon.lock in the
// roaming application-data folder, and the end of daemons of an earlier
// start that still run in this session under this user.

#include <windows.h>

#include <tlhelp32.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/windows/win32_error.hpp"
#include "daemon/instance_guard.hpp"
#include "daemon/instance_guard_platform.hpp"
#include "daemon/instance_guard_windows.hpp"
#include "runtime/user_dirs.hpp"
#include "runtime/utf16.hpp"

namespace velkaro::daemon {

namespace fs = std::filesystem;
using core::platform::windows::os_error_text;

namespace {

Error os_error(std::string text, DWORD code) {
  return Error(os_error_text(code)).context(std::move(text));
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct HandleCloser {
  void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The user of a process's token, as a copy of its security identifier.
std::optional<std::vector<unsigned char>> token_user(HANDLE process) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::nullopt;
  const UniqueHandle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return std::nullopt;
  }
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  const DWORD length = ::GetLengthSid(sid);
  std::vector<unsigned char> copy(length);
  if (!::CopySid(length, copy.data(), sid)) return std::nullopt;
  return copy;
}

// When a process was created, in 100 ns units since 1601 (UTC).
std::optional<ULONGLONG> creation_time(HANDLE process) {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

struct Leftover {
  DWORD pid;
  ULONGLONG created;
};

// The creation time of a process of the user `own_sid`; none for a process of
// another user or one that cannot be asked.
std::optional<ULONGLONG> created_by_same_user(DWORD pid,
                                              const std::vector<unsigned char>& own_sid) {
  const UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  const auto sid = token_user(process.get());
  if (!sid || !::EqualSid(const_cast<unsigned char*>(sid->data()),
                          const_cast<unsigned char*>(own_sid.data()))) {
    return std::nullopt;
  }
  return creation_time(process.get());
}

// Processes of the listed names, of this user and session, created before
// `created_before` (this process's own creation time when not given). One
// created later is at most waiting for the lock that this process holds, and
// ends on its own when its wait is over.
std::vector<Leftover> leftover_processes(const std::vector<std::string_view>& image_names,
                                         std::optional<std::uint64_t> created_before) {
  std::vector<Leftover> out;
  const DWORD self = ::GetCurrentProcessId();
  DWORD session = 0;
  if (!::ProcessIdToSessionId(self, &session)) return out;
  const auto own_sid = token_user(::GetCurrentProcess());
  if (!own_sid) return out;
  // Without its own creation time no process can be told apart as earlier.
  const auto own_created = created_before ? created_before : creation_time(::GetCurrentProcess());
  if (!own_created) return out;
  const UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = ::Process32FirstW(snapshot.get(), &entry); ok;
       ok = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self) continue;
    const std::size_t units = ::wcsnlen(entry.szExeFile, std::size(entry.szExeFile));
    const std::string name = runtime::from_wide(std::wstring_view(entry.szExeFile, units));
    bool listed = false;
    for (std::string_view wanted : image_names)
      listed = listed || equal_ignoring_ascii_case(name, wanted);
    if (!listed) continue;
    DWORD its_session = 0;
    if (!::ProcessIdToSessionId(entry.th32ProcessID, &its_session) || its_session != session) {
      continue;
    }
    const auto created = created_by_same_user(entry.th32ProcessID, *own_sid);
    if (!created || *created >= *own_created) continue;
    out.push_back({entry.th32ProcessID, *created});
  }
  return out;
}

}  // namespace

InstanceLock::~InstanceLock() {
  if (fd_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(fd_));
}

void end_leftover_processes(const std::vector<std::string_view>& image_names,
                            std::optional<std::uint64_t> created_before) {
  for (const auto& leftover : leftover_processes(image_names, created_before)) {
    instance_log().warn("Ending daemon process {} of an earlier start", leftover.pid);
    const UniqueHandle process(::OpenProcess(
        SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, leftover.pid));
    if (!process) continue;
    // The identifier may have passed to a new process since the listing; the
    // handle names one process, and its creation time shows which.
    if (creation_time(process.get()) != leftover.created) continue;
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), 3000);
  }
}

InstanceOutcome instance_guard(std::chrono::milliseconds wait) {
  auto root = runtime::user_config_root();
  if (!root) return Error("no configuration folder");
  auto outcome = instance_guard_at(*root / "velkaro" / "daemon.lock", wait);
  if (std::holds_alternative<InstanceLock>(outcome)) {
    end_leftover_processes({"velkaro-daemon.exe", "velkarod.exe"});
  }
  return outcome;
}

InstanceOutcome instance_guard_at(const fs::path& lock_path, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const std::string shown = runtime::from_wide(lock_path.native());
  for (;;) {
    std::error_code ec;
    fs::create_directories(lock_path.parent_path(), ec);
    if (ec) return Error(ec.message());
    const HANDLE file = ::CreateFileW(lock_path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return os_error("cannot open " + shown, ::GetLastError());
    OVERLAPPED whole{};
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                     MAXDWORD, &whole)) {
      InstanceLock lock(reinterpret_cast<InstanceLock::Native>(file));
      const std::string pid = std::to_string(::GetCurrentProcessId());
      LARGE_INTEGER start{};
      DWORD written = 0;
      if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file) ||
          !::WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr) ||
          written != pid.size()) {
        return Error(os_error_text(::GetLastError()));
      }
      return lock;
    }
    const DWORD err = ::GetLastError();
    ::CloseHandle(file);
    if (err != ERROR_LOCK_VIOLATION) return os_error("cannot lock " + shown, err);
    if (std::chrono::steady_clock::now() >= deadline) return InstanceTaken{};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace velkaro::daemon
