// The Windows forms of the single-instance guard's process walk and of the
// host name, against real processes.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "daemon/instance_guard.hpp"
#include "daemon/instance_guard_windows.hpp"
#include "daemon/network/local_addresses.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon {
namespace {

namespace fs = std::filesystem;

// A running copy of the helper under the given file name.
struct Child {
  PROCESS_INFORMATION info{};
  Child(const fs::path& exe) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    std::wstring command = L"\"" + exe.native() + L"\"";
    started = ::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &info) != FALSE;
  }
  ~Child() {
    if (!started) return;
    ::TerminateProcess(info.hProcess, 0);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
  }
  // The exit code after at most `ms`; STILL_ACTIVE while it runs.
  DWORD exit_code_within(DWORD ms) const {
    ::WaitForSingleObject(info.hProcess, ms);
    DWORD code = 0;
    ::GetExitCodeProcess(info.hProcess, &code);
    return code;
  }
  bool started = false;
};

fs::path helper_copy(const fs::path& folder, const std::string& name) {
  const fs::path from =
      fs::path(velkaro::build_paths::binary_dir()) / "tests/daemon/windows/leftover_helper.exe";
  const fs::path to = folder / name;
  fs::copy_file(from, to);
  return to;
}

// The system time in the units of a process's creation time.
std::uint64_t filetime_now() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

TEST(LeftoverProcessesTest, EndsOnlyEarlierProcessesOfTheGivenNamesWhateverTheirCase) {
  velkaro::testing::TempDir dir;
  Child shouting(helper_copy(dir.path(), "VELKARO-TEST-LEFTOVER.EXE"));
  Child other(helper_copy(dir.path(), "velkaro-test-bystander.exe"));
  ASSERT_TRUE(shouting.started);
  ASSERT_TRUE(other.started);
  // The walk stands in for a lock holder started now: a process of a listed
  // name started after it is only waiting for the lock and is left alone.
  // Creation times tick coarsely, hence the pauses around the reference.
  ::Sleep(50);
  const std::uint64_t holder_started = filetime_now();
  ::Sleep(50);
  fs::create_directories(dir.path() / "later");
  Child waiting(helper_copy(dir.path() / "later", "velkaro-test-leftover.exe"));
  ASSERT_TRUE(waiting.started);
  // This test program's own name is listed too: the walk never ends itself.
  end_leftover_processes({"velkaro-test-leftover.exe", "daemon_windows_test.exe"}, holder_started);
  EXPECT_EQ(shouting.exit_code_within(3000), 1u);
  EXPECT_EQ(other.exit_code_within(0), STILL_ACTIVE);
  EXPECT_EQ(waiting.exit_code_within(0), STILL_ACTIVE);
}

TEST(InstanceGuardWindowsTest, ASecondHandleIsRefusedUntilTheFirstCloses) {
  velkaro::testing::TempDir dir;
  const auto path = dir.path() / "velkaro" / "daemon.lock";
  std::optional<InstanceOutcome> first(instance_guard_at(path, std::chrono::milliseconds(0)));
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(*first));
  EXPECT_TRUE(std::holds_alternative<InstanceTaken>(
      instance_guard_at(path, std::chrono::milliseconds(250))));
  first.reset();
  EXPECT_TRUE(
      std::holds_alternative<InstanceLock>(instance_guard_at(path, std::chrono::milliseconds(0))));
}

TEST(HostNameWindowsTest, IsTheComputersDnsHostName) {
  const auto name = network::host_name();
  ASSERT_TRUE(name);
  EXPECT_FALSE(name->empty());
  EXPECT_EQ(name->find('\0'), std::string::npos);
  wchar_t netbios[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = std::size(netbios);
  ASSERT_TRUE(::GetComputerNameW(netbios, &size));
  // The NetBIOS name is the DNS host name in capitals, cut to 15 characters.
  std::string upper = name->substr(0, 15);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  std::string expected;
  for (DWORD i = 0; i < size; ++i) expected += static_cast<char>(netbios[i]);
  EXPECT_EQ(upper, expected);
}

}  // namespace
}  // namespace velkaro::daemon
