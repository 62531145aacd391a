// velkaro-ctl against the daemon's real endpoint: standard input's lines go
// out as they are, every reply comes back in order, and the ways it fails.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "client_fixture.hpp"

namespace velkaro::ipc::client {
namespace {

#ifndef _WIN32

using namespace std::chrono_literals;

const std::string kCtlPong = R"({"kind":"response","type":"pong"})";
const std::string kCtlProgram =
    velkaro::build_paths::binary_dir() + "/tools/velkaro-ctl/velkaro-ctl";

struct CtlRun {
  std::string output;  // standard output and error together
  int exit_code = -1;
};

class VelkaroCtlTest : public ClientFixture {
 protected:
  // Runs velkaro-ctl with `input` on its standard input and `args`.
  CtlRun ctl(const std::string& input, const std::string& args) {
    const auto in = dir_.path() / "ctl.in";
    std::ofstream(in, std::ios::binary) << input;
    const std::string command =
        "'" + kCtlProgram + "' " + args + " < '" + in.string() + "' 2>&1; echo \"exit=$?\"";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    while (auto n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    ::pclose(pipe);
    CtlRun run;
    const auto mark = out.rfind("exit=");
    if (mark == std::string::npos) return run;
    run.exit_code = std::stoi(out.substr(mark + 5));
    run.output = out.substr(0, mark);
    return run;
  }

  std::string endpoint_args(const std::filesystem::path& token_file) const {
    return "--address 127.0.0.1:" + std::to_string(port_) + " --token-file '" +
           token_file.string() + "'";
  }
};

TEST_F(VelkaroCtlTest, PrintsEachReplyInTheOrderOfTheRequests) {
  script_->slow = "clearLogs";
  script_->slow_wait = 200ms;
  start();
  const auto run = ctl(server::request_line("clearLogs") + "\n" + server::request_line("ping") +
                           "\n" + server::auth_line(token_) + "\n{bad\n",
                       endpoint_args(token_path()));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const auto error = messages::write_ipc_message(messages::Response{messages::response::Error{
      "Daemon could not parse request (" + messages::read_ipc_message("{bad").error().text() +
      "); the daemon may be older than the UI"}});
  EXPECT_EQ(run.output, server::ok_line("clearLogs") + "\n" + kCtlPong + "\n" + error + "\n");
}

TEST_F(VelkaroCtlTest, EndsAtOnceWithoutInput) {
  start();
  const auto run = ctl("", endpoint_args(token_path()));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "");
}

TEST_F(VelkaroCtlTest, AStaleTokenEndsWithTheConnectionClosed) {
  start();
  const auto stale = dir_.path() / "stale.token";
  std::ofstream(stale, std::ios::binary) << std::string(64, '0');
  const auto run = ctl(server::request_line("ping") + "\n", endpoint_args(stale));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, "velkaro-ctl: the daemon closed the connection\n");
}

TEST_F(VelkaroCtlTest, FailuresBeforeTheConnection) {
  start();
  const auto missing = ctl("", endpoint_args(dir_.path() / "missing.token"));
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.output, "velkaro-ctl: could not read the token: " +
                                std::error_code(ENOENT, std::system_category()).message() + "\n");
  const auto usage = ctl("", "--address no-port-here");
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_EQ(usage.output.rfind("Usage: velkaro-ctl", 0), 0u) << usage.output;
}

#endif

}  // namespace
}  // namespace velkaro::ipc::client
