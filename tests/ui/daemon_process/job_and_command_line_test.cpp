// What the Windows side decides, checked on every platform: the job's limit
// for each lifecycle mode and the command line that hands the daemon its
// arguments unchanged.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/daemon_process/sidecar_child.hpp"
#include "ui/shell/windows_command_line.hpp"

namespace velkaro::ui::daemon_process {
namespace {

TEST(JobLimits, KillOnJobCloseOnlyWhenTheDaemonStopsWithTheApp) {
  EXPECT_EQ(job_limit_flags_for(app::DaemonLifecycleMode::kShutdownWithApp), 0x2000u);
  EXPECT_EQ(job_limit_flags_for(app::DaemonLifecycleMode::kRunInBackground), 0u);
}

struct ArgumentCase {
  std::string name;
  std::string arg;
  std::string quoted;
};
class WindowsArgument : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(WindowsArgument, ReadsBackAsTheSameArgument) {
  EXPECT_EQ(shell::quote_windows_argument(GetParam().arg), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, WindowsArgument,
    ::testing::Values(ArgumentCase{"Plain", "--server", "--server"},
                      ArgumentCase{"Empty", "", R"("")"}, ArgumentCase{"Space", "a b", R"("a b")"},
                      ArgumentCase{"Quote", R"(say "hi")", R"("say \"hi\"")"},
                      ArgumentCase{"BackslashesAlone", R"(C:\dir\)", R"(C:\dir\)"},
                      ArgumentCase{"BackslashBeforeQuote", R"(a\"b)", R"("a\\\"b")"},
                      ArgumentCase{"TrailingBackslashInQuotes", R"(C:\my dir\)",
                                   R"("C:\my dir\\")"}),
    [](const auto& info) { return info.param.name; });

TEST(WindowsCommandLine, QuotesTheProgramAndEachArgumentThatNeedsIt) {
  EXPECT_EQ(shell::windows_command_line(R"(C:\Program Files\Velkaro\velkarod.exe)",
                                        {"--server", "--name", "Desk 2"}),
            R"("C:\Program Files\Velkaro\velkarod.exe" --server --name "Desk 2")");
  EXPECT_EQ(shell::windows_command_line(R"(C:\v\velkarod.exe)", {}), R"("C:\v\velkarod.exe")");
}

}  // namespace
}  // namespace velkaro::ui::daemon_process
