// Windows children and job objects for real (under Wine in the Linux
// build): the system's own command interpreter started suspended, put into
// a job by its handle, resumed, and ended with its job.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "async_test.hpp"
#include "ui/daemon_process/sidecar_child.hpp"
#include "ui/shell/child_process.hpp"
#include "ui/shell/process_job.hpp"

namespace velkaro::ui::shell {

namespace child_event {
void PrintTo(const Stdout& e, std::ostream* os) { *os << "Stdout{" << e.line << "}"; }
void PrintTo(const Stderr& e, std::ostream* os) { *os << "Stderr{" << e.line << "}"; }
void PrintTo(const Error& e, std::ostream* os) { *os << "Error{" << e.text << "}"; }
void PrintTo(const Terminated& e, std::ostream* os) {
  *os << "Terminated{code " << (e.code ? std::to_string(*e.code) : "none") << "}";
}
}  // namespace child_event

namespace {

using velkaro::testing::run_to_end;

std::filesystem::path command_interpreter() {
  wchar_t folder[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
  return std::filesystem::path(std::wstring(folder, n)) / "cmd.exe";
}

bool under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::vector<ChildEvent> all_events(runtime::Receiver<ChildEvent>& events) {
  return run_to_end(
      [](runtime::Receiver<ChildEvent>& rx) -> asio::awaitable<std::vector<ChildEvent>> {
        std::vector<ChildEvent> seen;
        while (auto event = co_await rx.receive()) seen.push_back(std::move(*event));
        co_return seen;
      }(events),
      std::chrono::seconds(20));
}

TEST(WindowsChild, RunsOnlyOnceResumedInsideItsJobAndReportsItsExitCode) {
  auto spawned =
      spawn_child({command_interpreter(), {"/c", "echo hello& exit /b 3"}}, ChildStart::kSuspended);
  ASSERT_TRUE(spawned) << spawned.error().text();
  auto job = create_process_job(
      daemon_process::job_limit_flags_for(app::DaemonLifecycleMode::kShutdownWithApp));
  ASSERT_TRUE(job) << job.error().text();
  ASSERT_TRUE(assign_to_job(*job, spawned->child));
  // A change of mode rewrites the limits of the held job. Wine keeps the
  // limit (closing such a job ends its child, below) but reports none back.
  ASSERT_TRUE(set_job_limit_flags(
      *job, daemon_process::job_limit_flags_for(app::DaemonLifecycleMode::kRunInBackground)));
  if (!under_wine()) {
    auto flags = job_limit_flags(*job);
    ASSERT_TRUE(flags) << flags.error().text();
    EXPECT_EQ(*flags, 0u);
    ASSERT_TRUE(set_job_limit_flags(*job, kKillOnJobClose));
    flags = job_limit_flags(*job);
    ASSERT_TRUE(flags) << flags.error().text();
    EXPECT_EQ(*flags, 0x2000u);
  }
  ASSERT_TRUE(spawned->child.resume());
  auto events = all_events(spawned->events);
  ASSERT_EQ(events.size(), 2u) << ::testing::PrintToString(events);
  EXPECT_EQ(events[0], ChildEvent(child_event::Stdout{"hello\r"}));
  EXPECT_EQ(events[1], ChildEvent(child_event::Terminated{3, std::nullopt}));
}

TEST(WindowsChild, ClosingAJobThatKillsOnCloseEndsItsChild) {
  auto spawned = spawn_child({command_interpreter(), {"/c", "echo up& ping -n 60 127.0.0.1 >nul"}},
                             ChildStart::kSuspended);
  ASSERT_TRUE(spawned) << spawned.error().text();
  {
    auto job = create_process_job(kKillOnJobClose);
    ASSERT_TRUE(job);
    ASSERT_TRUE(assign_to_job(*job, spawned->child));
    ASSERT_TRUE(spawned->child.resume());
    EXPECT_EQ(run_to_end(spawned->events.receive()), ChildEvent(child_event::Stdout{"up\r"}));
  }
  auto events = all_events(spawned->events);
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(std::holds_alternative<child_event::Terminated>(events.back()));
}

TEST(WindowsChild, AMissingProgramFailsWithTheSystemsText) {
  auto spawned = spawn_child({"C:\\nonexistent\\velkarod.exe", {}}, ChildStart::kSuspended);
  ASSERT_FALSE(spawned);
  EXPECT_NE(spawned.error().text().find("(os error"), std::string::npos) << spawned.error().text();
}

}  // namespace
}  // namespace velkaro::ui::shell
