// A refused --port value ends the real program with status 2 before any of
// its start-up runs.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "daemon_child.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon {
namespace {

namespace fs = std::filesystem;
using velkaro::testing::read_text;

TEST(PortProcessTest, ARefusedPortEndsTheProgramWithStatus2) {
  for (const std::string value : {"0x10", "", " 80"}) {
    velkaro::testing::TempDir home;
    const auto out = home.path() / "out.txt";
    const auto err = home.path() / "err.txt";
    const auto end = velkaro::testing::wait_child(
        velkaro::testing::start_daemon_child({"--port", value}, home.path(), out, err));
    EXPECT_EQ(end.exit_code, 2) << "'" << value << "': " << read_text(err);
    EXPECT_EQ(read_text(out), "");
    EXPECT_TRUE(read_text(err).starts_with("error: Could not convert: --port = " + value + "\n"))
        << read_text(err);
    EXPECT_FALSE(fs::exists(home.path() / ".config")) << "the start-up ran";
  }
}

}  // namespace
}  // namespace velkaro::daemon
