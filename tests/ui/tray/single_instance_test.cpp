// One instance per user: the guard and its hand-over over a real socket in
// a temporary folder, and the output's redirection in a child process whose
// descriptors are closed.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/atomic_file.hpp"
#include "temp_dir.hpp"
#include "ui/output_redirect.hpp"
#include "ui/single_instance.hpp"

namespace velkaro::ui {
namespace {

using Args = std::vector<std::string>;

TEST(SingleInstance, ASecondLaunchHandsOverAndIsAcknowledged) {
  testing::TempDir dir;
  std::promise<std::pair<Args, std::string>> handed;
  auto got = handed.get_future();
  auto first =
      take_single_instance(dir.path(), {"velkaro-ui"}, "/", [&](Args args, std::string folder) {
        handed.set_value({std::move(args), std::move(folder)});
      });
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*first));
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "ui.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto second = take_single_instance(dir.path(), {"velkaro-ui", "--background", ""}, "/home/x", {});
  ASSERT_TRUE(second) << second.error().text();
  ASSERT_TRUE(std::holds_alternative<HandedOver>(*second));
  EXPECT_TRUE(std::get<HandedOver>(*second).acknowledged);
  ASSERT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(got.get(),
            (std::pair<Args, std::string>{{"velkaro-ui", "--background", ""}, "/home/x"}));

  // Once the first has ended, the next launch is the first again.
  first->emplace<HandedOver>();
  auto third = take_single_instance(dir.path(), {"velkaro-ui"}, "/", {});
  ASSERT_TRUE(third);
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*third));
}

TEST(SingleInstance, AnInstanceThatDoesNotAnswerIsReported) {
  testing::TempDir dir;
  // The lock is held, but nobody serves the socket.
  const int lock = ::open((dir.path() / "ui.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  auto second =
      take_single_instance(dir.path(), {"velkaro-ui"}, "/", {}, std::chrono::milliseconds(50));
  ::close(lock);
  ASSERT_TRUE(second);
  EXPECT_FALSE(std::get<HandedOver>(*second).acknowledged);
}

TEST(SingleInstance, AnOversizedHandOverIsDroppedUnanswered) {
  testing::TempDir dir;
  std::atomic<int> calls{0};
  auto first = take_single_instance(dir.path(), {}, "/", [&](Args, std::string) { ++calls; });
  ASSERT_TRUE(first);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (dir.path() / "ui.sock").c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string big(kMaxHandOverBytes + 2, 'a');
  (void)::send(fd, big.data(), big.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  char buf[8];
  EXPECT_LE(::read(fd, buf, sizeof buf), 0);
  ::close(fd);
  // The guard still serves a proper launch afterwards.
  auto second = take_single_instance(dir.path(), {"x"}, "/", {});
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::get<HandedOver>(*second).acknowledged);
  first->emplace<HandedOver>();  // joins the guard's thread
  EXPECT_EQ(calls.load(), 1);
}

TEST(SingleInstance, HandOverBytesRoundTripAndBadOnesAreRefused) {
  const auto bytes = encode_hand_over({"a", "", "b c"}, "/w");
  EXPECT_EQ(decode_hand_over(bytes), (std::pair<Args, std::string>{{"a", "", "b c"}, "/w"}));
  EXPECT_EQ(decode_hand_over(""), std::nullopt);
  EXPECT_EQ(decode_hand_over(std::string_view("/w\0a", 4)), std::nullopt);
}

// Runs `body` in a child process with descriptors 0, 1 and 2 closed.
int run_with_closed_output(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(0);
    ::close(1);
    ::close(2);
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(OutputRedirect, WithoutOutputTheLogTakesItAndFreshFilesStayAboveTwo) {
  testing::TempDir dir;
  { std::ofstream(dir.path() / "app.log") << "old run\n"; }
  ::chmod((dir.path() / "app.log").c_str(), 0644);
  const auto probe = dir.path() / "probe";
  run_with_closed_output([&] {
    if (!redirect_output_without_console(dir.path())) ::_exit(3);
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0600);
    // Which number the file gets depends on what else the test runner left
    // open; what matters is that it is none of the standard three.
    const std::string line =
        std::string("to stdout, next fd ") + (fd > 2 ? "above 2" : "0 to 2") + "\n";
    (void)!::write(1, line.data(), line.size());
    (void)!::write(2, "to stderr\n", 10);
  });
  auto log = runtime::read_file(dir.path() / "app.log");
  ASSERT_TRUE(log);
  EXPECT_EQ(*log, "to stdout, next fd above 2\nto stderr\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "app.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(OutputRedirect, ASecondLaunchLeavesTheRunningProgramsLogWhole) {
  testing::TempDir dir;
  const int status = run_with_closed_output([&] {
    if (!redirect_output_without_console(dir.path())) ::_exit(3);
    (void)!::write(1, "first\n", 6);
    // The second launch, without output of its own too, takes no log.
    const int second = run_with_closed_output([&] {
      if (redirect_output_without_console(dir.path())) ::_exit(5);
    });
    (void)!::write(1, "after the second\n", 17);
    if (second != 0) ::_exit(6);
  });
  EXPECT_EQ(status, 0);
  auto log = runtime::read_file(dir.path() / "app.log");
  ASSERT_TRUE(log);
  EXPECT_EQ(*log, "first\nafter the second\n");
}

TEST(OutputRedirect, AConsoleKeepsItsOutput) {
  testing::TempDir dir;
  // A pipe stands for the console: it is neither closed nor the null device.
  const int status = run_with_closed_output([&] {
    int ends[2];
    if (::pipe(ends) != 0 || ::dup2(ends[1], 1) < 0 || ::dup2(ends[1], 2) < 0) ::_exit(4);
    if (redirect_output_without_console(dir.path())) ::_exit(3);
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "app.log"));
}

}  // namespace
}  // namespace velkaro::ui
