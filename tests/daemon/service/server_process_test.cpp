// A real daemon in the server role, with peer-harness probes as its client
// machines and its control endpoint as the desktop program uses it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "daemon/security/identity.hpp"
#include "daemon_child.hpp"
#include "ipc/messages/ipc_message.hpp"
#include "line_client.hpp"
#include "probe_child.hpp"
#include "temp_dir.hpp"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velkaro::testing::LineClient;
using velkaro::testing::read_text;
using velkaro::testing::wait_for_text;

class ServerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon_ = velkaro::testing::start_daemon_child(
        {"--server", "--name", "alpha", "--log-level", "debug"}, home_.path(),
        home_.path() / "daemon.out", home_.path() / "daemon.err");
    ASSERT_TRUE(wait_for_text(home_.path() / "daemon.out", "Server listening on port 24900"))
        << read_text(home_.path() / "daemon.out");
    ASSERT_TRUE(wait_for_text(home_.path() / "daemon.out", "IPC server listening"));
    control_ = std::make_unique<LineClient>(24901);
    control_->write_line(
        ipc::messages::write_ipc_message(ipc::messages::Auth{read_text(config_ / "ipc.token")}));
  }
  void TearDown() override {
    for (pid_t pid : probes_) {
      ::kill(pid, SIGKILL);
      velkaro::testing::wait_child(pid);
    }
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      const auto end = velkaro::testing::wait_child(daemon_);
      EXPECT_EQ(end.exit_code, 0) << read_text(home_.path() / "daemon.out");
    }
  }

  // Starts a probe named `name`; its output goes to <home>/<name>.out. With
  // `input`, its standard input is a pipe whose writing end is stored there.
  fs::path probe(const std::string& name, std::vector<std::string> extra = {},
                 int* input = nullptr) {
    const auto out = home_.path() / (name + ".out");
    std::vector<std::string> args{
        "--config", (home_.path() / name).string(), "--name", name, "--host", "127.0.0.1", "--port",
        "24900"};
    args.insert(args.end(), extra.begin(), extra.end());
    const pid_t pid = velkaro::testing::start_probe_child(args, out, input);
    if (pid < 0) return {};
    probes_.push_back(pid);
    return out;
  }
  // The next control line that holds `text`.
  std::string line_with(const std::string& text) {
    return velkaro::testing::next_line_with(*control_, text, seen_);
  }
  std::string request(const std::string& body) {
    control_->write_line("{\"kind\":\"request\"," + body + "}");
    return line_with("\"kind\":\"response\"");
  }
  static std::string field(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const auto at = line.find(key);
    if (at == std::string::npos) return {};
    const auto begin = at + key.size();
    const auto end = line.find('"', begin);
    return end == std::string::npos ? std::string() : line.substr(begin, end - begin);
  }
  // Whether `text` is `pattern` with each '#' a decimal digit and each 'x' a
  // lower-case hexadecimal digit.
  static bool shaped(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      const bool digit = c >= '0' && c <= '9';
      const bool ok = pattern[i] == '#'   ? digit
                      : pattern[i] == 'x' ? digit || (c >= 'a' && c <= 'f')
                                          : c == pattern[i];
      if (!ok) return false;
    }
    return true;
  }

  velkaro::testing::TempDir home_;
  fs::path config_ = home_.path() / ".config" / "velkaro";
  pid_t daemon_ = -1;
  std::vector<pid_t> probes_;
  std::unique_ptr<LineClient> control_;
  std::vector<std::string> seen_;
};

TEST_F(ServerProcessTest, AnApprovedProbeIsWelcomedListedAndTrustedByItsKey) {
  const auto out = probe("beta", {"--monitor", "1920x1080"});
  const auto asked = line_with("\"connectionRequest\"");
  ASSERT_FALSE(asked.empty());
  const auto id = field(asked, "id");
  const auto code = field(asked, "code");
  EXPECT_TRUE(shaped(id, "peer-xxxxxxxxxxxxxxxx")) << id;
  EXPECT_TRUE(shaped(code, "### ###")) << code;
  EXPECT_TRUE(wait_for_text(out, "CODE " + code + "\n")) << read_text(out);

  EXPECT_NE(request("\"type\":\"acceptConnection\",\"request_id\":\"" + id + "\"").find("ok"),
            std::string::npos);
  EXPECT_TRUE(wait_for_text(out, "WELCOME alpha\n")) << read_text(out);
  const auto status = request("\"type\":\"getStatus\"");
  EXPECT_NE(status.find("\"id\":\"" + id + "\""), std::string::npos) << status;
  EXPECT_NE(status.find("\"id\":\"" + id + "-mon-1\""), std::string::npos) << status;
  EXPECT_NE(status.find("\"encryption\":\"TLS 1.3, "), std::string::npos) << status;

  const auto der = read_text(home_.path() / "beta" / "identity.crt");
  const auto fingerprint = daemon::security::certificate_fingerprint(der);
  EXPECT_TRUE(wait_for_text(config_ / "daemon.json", "\"" + id + "\": \"" + fingerprint + "\""))
      << read_text(config_ / "daemon.json");
}

TEST_F(ServerProcessTest, BrokenPairingsPauseOnceAndARestartedServerTakesItsPortAgain) {
  for (const std::string name : {"m1", "m2", "m3"}) {
    const auto out = probe(name, {"--reveal", "ping"});
    EXPECT_TRUE(wait_for_text(out, "CLOSED")) << read_text(out);
  }
  EXPECT_FALSE(line_with("\"Pairing paused\"").empty());
  const auto fourth = probe("m4");
  EXPECT_TRUE(wait_for_text(fourth, "CLOSED")) << read_text(fourth);
  EXPECT_EQ(read_text(fourth).find("CODE"), std::string::npos) << read_text(fourth);

  EXPECT_NE(request("\"type\":\"stopServer\"").find("Server stopped"), std::string::npos);
  {
    LineClient* refused = nullptr;
    EXPECT_ANY_THROW(refused = new LineClient(24900));
    delete refused;
  }
  EXPECT_NE(request("\"type\":\"startServer\",\"port\":24900").find("Server started on port 24900"),
            std::string::npos);
  int notices = 0;
  for (const auto& line : seen_) notices += line.find("\"Pairing paused\"") != std::string::npos;
  EXPECT_EQ(notices, 1);
}

TEST_F(ServerProcessTest, AProbeSendsItsInputLinesAndPrintsWhatItReceives) {
  EXPECT_NE(request("\"type\":\"setAutoAccept\",\"enabled\":true").find("ok"), std::string::npos);
  int input = -1;
  const auto out = probe("beta", {"--monitor", "1280x720"}, &input);
  ASSERT_GE(input, 0);
  EXPECT_TRUE(wait_for_text(out, "WELCOME alpha\n")) << read_text(out);
  EXPECT_TRUE(wait_for_text(out, "RECV TopologyUpdate(")) << read_text(out);
  const std::string lines =
      "{\"type\": \"InputEnabled\", \"enabled\": false}\n"
      "{\"type\": \"Goodbye\"}\n";
  ASSERT_EQ(::write(input, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  EXPECT_FALSE(line_with("\"inputEnabled\":false").empty());
  EXPECT_TRUE(wait_for_text(out, "CLOSED ")) << read_text(out);
  EXPECT_TRUE(wait_for_text(home_.path() / "daemon.out", "said goodbye"));
  ::close(input);
}

TEST_F(ServerProcessTest, ADataConnectionNeedsItsMachinesInputConnectionAndAnOfferedCopy) {
  EXPECT_NE(request("\"type\":\"setAutoAccept\",\"enabled\":true").find("ok"), std::string::npos);
  int input = -1;
  const auto beta = probe("beta", {"--monitor", "1280x720"}, &input);
  ASSERT_GE(input, 0);
  EXPECT_TRUE(wait_for_text(beta, "WELCOME alpha\n")) << read_text(beta);
  const auto connected = line_with("\"peerConnected\"");
  const auto beta_id = std::to_string(std::stoull(field(connected, "id").substr(5), nullptr, 16));

  const std::string no_input = ": a data connection from a machine without an input connection";
  struct Case {
    std::string name;
    std::string config;  // whose key the connection presents
    std::vector<std::string> extra;
    std::string line;  // the daemon's line for it
  };
  const Case cases[] = {
      {"an unregistered name", "gamma", {}, no_input},
      {"beta's id with another key", "delta", {"--machine-id", beta_id}, no_input},
      {"beta asking for a copy nobody offers", "beta", {}, ": the copy is no longer offered"},
      {"machine 0",
       "beta",
       {"--machine-id", "0"},
       ": it names machine 0, which stands for this machine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = home_.path() / (c.name + ".out");
    std::vector<std::string> args{"--config", (home_.path() / c.config).string(),
                                  "--name",   c.config,
                                  "--host",   "127.0.0.1",
                                  "--port",   "24900",
                                  "--fetch",  "7"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const pid_t pid = velkaro::testing::start_harness_child("data", args, out);
    ASSERT_GT(pid, 0);
    probes_.push_back(pid);
    EXPECT_TRUE(wait_for_text(out, "CLOSED the server closed the connection\n")) << read_text(out);
    EXPECT_TRUE(wait_for_text(home_.path() / "daemon.out", c.line));
  }
  // Both refusals at admission were logged, each once.
  const auto log = read_text(home_.path() / "daemon.out");
  std::size_t refused = 0;
  for (auto at = log.find(no_input); at != std::string::npos; at = log.find(no_input, at + 1)) {
    ++refused;
  }
  EXPECT_EQ(refused, 2u) << log;
  const auto logs = request("\"type\":\"getLogs\"");
  EXPECT_NE(logs.find("Refused a data connection from 127.0.0.1:"), std::string::npos) << logs;
  // The input connection stayed up throughout.
  EXPECT_EQ(read_text(beta).find("CLOSED"), std::string::npos) << read_text(beta);
  ::close(input);
}

}  // namespace
}  // namespace velkaro
