// velkaro-ui.exe as built, with the daemon beside it: started in the tray
// without a console it logs to "app.log" and starts the daemon; a second
// launch hands over and exits 0, and the first then asks for its window,
// which this build cannot show. Wine has no notification area here, so the
// tray icon is refused throughout, as it is before Explorer runs.
//
// The test holds the session to itself: it runs the daemon, whose port and
// configuration folder are the session's.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "build_paths.hpp"

namespace velkaro::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kNoWindowText[] =
    "Failed to open the window: the web view is not part of this build";

fs::path program() { return fs::path(build_paths::binary_dir()) / "src/ui/velkaro-ui.exe"; }

fs::path app_log_path() {
  PWSTR raw = nullptr;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw))) return {};
  fs::path folder(raw);
  ::CoTaskMemFree(raw);
  return folder / "velkaro" / "app.log";
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Polls `done` every 100 ms until it holds or `limit` has passed.
template <typename Done>
bool eventually(std::chrono::milliseconds limit, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
}

bool port_answers(std::uint16_t port) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = ::htons(port);
  addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::closesocket(s);
  return connected;
}

// A launch of the program. Without standard handles it has no console and
// no redirected output, as when started from Explorer or at log-in.
class Launch {
 public:
  explicit Launch(const std::wstring& arguments) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    std::wstring line = L"\"" + program().native() + L"\" " + arguments;
    started_ = ::CreateProcessW(program().c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &info_) != FALSE;
  }
  ~Launch() {
    if (!started_) return;
    ::TerminateProcess(info_.hProcess, 1);
    ::WaitForSingleObject(info_.hProcess, 10000);
    ::CloseHandle(info_.hThread);
    ::CloseHandle(info_.hProcess);
  }
  bool started() const { return started_; }
  // The exit code within `ms`; STILL_ACTIVE while it runs.
  DWORD exit_code_within(DWORD ms) const {
    ::WaitForSingleObject(info_.hProcess, ms);
    DWORD code = 0;
    ::GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }
  void end() {
    ::TerminateProcess(info_.hProcess, 1);
    ::WaitForSingleObject(info_.hProcess, 10000);
  }

 private:
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

class ProgramWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    ASSERT_FALSE(port_answers(24901)) << "a daemon runs already";
    std::error_code ec;
    fs::remove(app_log_path(), ec);
  }
  void TearDown() override { ::WSACleanup(); }
};

TEST_F(ProgramWindowsTest, StartsInTheTrayWithItsDaemonAndTakesASecondLaunch) {
  const auto log = app_log_path();
  ASSERT_FALSE(log.empty());
  Launch first(L"--background");
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(eventually(60s, [&] {
    return read_all(log).find("Daemon ready") != std::string::npos;
  })) << read_all(log);
  EXPECT_TRUE(port_answers(24901));
  const auto ready = read_all(log);
  // The daemon's own lines come through the program's output.
  EXPECT_NE(ready.find("[velkarod] "), std::string::npos) << ready;
  // Started in the tray: no window was asked for yet.
  EXPECT_EQ(ready.find(kNoWindowText), std::string::npos) << ready;

  Launch second(L"");
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.exit_code_within(30000), 0u);
  EXPECT_TRUE(eventually(10s, [&] {
    return read_all(log).find(kNoWindowText) != std::string::npos;
  })) << read_all(log);
  EXPECT_EQ(first.exit_code_within(0), STILL_ACTIVE);
  // The second launch, itself without a console, left the first's log whole.
  const auto after = read_all(log);
  EXPECT_EQ(after.find('\0'), std::string::npos);
  EXPECT_TRUE(after.starts_with(ready)) << after;

  // The daemon's job ends with the program under the default lifecycle.
  first.end();
  EXPECT_TRUE(eventually(15s, [] { return !port_answers(24901); }));
}

}  // namespace
}  // namespace velkaro::ui
