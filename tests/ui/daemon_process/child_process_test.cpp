// The shell's child processes for real: small shell scripts started through
// the facility, their output and end seen through its events, and kills
// that reach only the child they were made for.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "async_test.hpp"
#include "temp_dir.hpp"
#include "ui/shell/child_process.hpp"

namespace velkaro::ui::shell {

namespace child_event {
// Readable failures.
void PrintTo(const Stdout& e, std::ostream* os) { *os << "Stdout{" << e.line << "}"; }
void PrintTo(const Stderr& e, std::ostream* os) { *os << "Stderr{" << e.line << "}"; }
void PrintTo(const Error& e, std::ostream* os) { *os << "Error{" << e.text << "}"; }
void PrintTo(const Terminated& e, std::ostream* os) {
  *os << "Terminated{code " << (e.code ? std::to_string(*e.code) : "none") << ", signal "
      << (e.signal ? std::to_string(*e.signal) : "none") << "}";
}
}  // namespace child_event

namespace {

using velkaro::testing::run_to_end;
using velkaro::testing::TempDir;

std::optional<ChildEvent> next_event(runtime::Receiver<ChildEvent>& events) {
  return run_to_end(events.receive());
}

// Every event of one child, until its queue closes.
std::vector<ChildEvent> all_events(runtime::Receiver<ChildEvent>& events) {
  return run_to_end(
      [](runtime::Receiver<ChildEvent>& rx) -> asio::awaitable<std::vector<ChildEvent>> {
        std::vector<ChildEvent> seen;
        while (auto event = co_await rx.receive()) seen.push_back(std::move(*event));
        co_return seen;
      }(events));
}

ChildCommand shell_command(std::string script) { return {"/bin/sh", {"-c", std::move(script)}}; }

TEST(ChildProcess, ReportsBothStreamsLineByLineThenTheExitCode) {
  auto spawned = spawn_child(
      shell_command("printf 'one\\ntwo\\n'; printf 'oops\\n' >&2; printf 'no line feed'; exit 3"));
  ASSERT_TRUE(spawned) << spawned.error().text();
  EXPECT_GT(spawned->child.pid(), 0u);
  auto events = all_events(spawned->events);
  std::vector<ChildEvent> out, err;
  for (const auto& e : events) {
    if (std::holds_alternative<child_event::Stderr>(e)) {
      err.push_back(e);
    } else if (!std::holds_alternative<child_event::Terminated>(e)) {
      out.push_back(e);
    }
  }
  EXPECT_EQ(out, (std::vector<ChildEvent>{child_event::Stdout{"one"}, child_event::Stdout{"two"},
                                          child_event::Stdout{"no line feed"}}));
  EXPECT_EQ(err, (std::vector<ChildEvent>{child_event::Stderr{"oops"}}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), ChildEvent(child_event::Terminated{3, std::nullopt}));
}

TEST(ChildProcess, AKillEndsItWithTheSignalAndDroppingTheHandleDoesNot) {
  auto spawned = spawn_child(shell_command("echo up; exec sleep 60"));
  ASSERT_TRUE(spawned) << spawned.error().text();
  // Dropping a moved-from copy closes nothing that the kill needs.
  ChildProcess child = std::move(spawned->child);
  EXPECT_EQ(next_event(spawned->events), ChildEvent(child_event::Stdout{"up"}));
  ASSERT_TRUE(child.kill());
  const std::vector<ChildEvent> end{child_event::Terminated{std::nullopt, 9}};
  EXPECT_EQ(all_events(spawned->events), end);
  // Ended and waited for: the handle cannot reach a process that got its id.
  EXPECT_FALSE(child.kill());
}

TEST(ChildProcess, ADroppedHandleLeavesTheChildRunning) {
  TempDir dir;
  const auto done = dir.path() / "done";
  auto spawned = spawn_child(shell_command("sleep 0.2; echo finished > '" + done.string() + "'"));
  ASSERT_TRUE(spawned);
  { ChildProcess dropped = std::move(spawned->child); }
  auto events = all_events(spawned->events);
  EXPECT_EQ(events.back(), ChildEvent(child_event::Terminated{0, std::nullopt}));
  EXPECT_TRUE(std::filesystem::exists(done));
}

TEST(ChildProcess, TheChildGetsItsArgumentsUnchangedAndOnlyTheThreeStreams) {
  // An argument is never read by a shell on its way: quotes, spaces and
  // semicolons arrive as written. A descriptor of this program without
  // close-on-exec, as Asio's sockets are, stays here.
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  auto spawned = spawn_child(
      {"/bin/sh",
       {"-c", "printf '%s|' \"$@\"; echo; ls /proc/self/fd", "sh", "a b", "\"q\";x", ""}});
  ASSERT_TRUE(spawned);
  auto events = all_events(spawned->events);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], ChildEvent(child_event::Stdout{"a b|\"q\";x||"}));
  std::vector<std::string> fds;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    fds.push_back(std::get<child_event::Stdout>(events[i]).line);
  }
  // 0, 1, 2 and the folder listing's own descriptor.
  EXPECT_EQ(fds.size(), 4u) << ::testing::PrintToString(fds);
  ::close(leaky);
}

TEST(ChildProcess, AMissingProgramFailsWithTheSystemsText) {
  auto spawned = spawn_child({"/nonexistent/velkarod", {}});
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().text(), "No such file or directory (os error 2)");

  TempDir dir;
  const auto not_executable = dir.path() / "velkarod";
  std::ofstream(not_executable) << "#!/bin/sh\n";
  ::chmod(not_executable.c_str(), 0644);
  spawned = spawn_child({not_executable, {}});
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().text(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace velkaro::ui::shell
