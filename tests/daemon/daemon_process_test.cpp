// The daemon program run as a real process: its command line, its first
// start in a fresh home, the single-instance guard and how it stops.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "daemon/machine_identity.hpp"
#include "daemon/settings/settings.hpp"
#include "daemon_child.hpp"
#include "ipc/messages/ipc_message.hpp"
#include "line_client.hpp"
#include "private_network.hpp"
#include "runtime/atomic_file.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon {
namespace {

namespace fs = std::filesystem;

// Every daemon started here holds the control port 24901; in a network of
// their own, the daemons of tests that run at the same time never meet.
const auto* const kPrivateNetwork = velkaro::testing::add_private_network();

struct Run {
  int exit_code = -1;
  std::string out;
  std::string err;
};

using velkaro::testing::read_text;

// Starts the daemon with HOME set to `home`; its output goes to files.
pid_t start(const std::vector<std::string>& args, const fs::path& home, const fs::path& out,
            const fs::path& err) {
  return velkaro::testing::start_daemon_child(args, home, out, err);
}

int wait_exit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Run run(const std::vector<std::string>& args, const fs::path& home) {
  const auto out = home / "out.txt";
  const auto err = home / "err.txt";
  Run r;
  r.exit_code = wait_exit(start(args, home, out, err));
  r.out = read_text(out);
  r.err = read_text(err);
  return r;
}

// Waits until `path` holds `needle` (the daemon logs as it starts).
bool wait_for_text(const fs::path& path, const std::string& needle) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (read_text(path).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

struct CommandLineCase {
  std::string name;
  std::vector<std::string> args;
  int exit_code;
  std::string out_has;  // text standard output must hold
  std::string err_has;  // text standard error must hold
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, EndsWithTheExitCodeAndStreams) {
  const auto& c = GetParam();
  velkaro::testing::TempDir home;
  auto r = run(c.args, home.path());
  EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
  EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  if (c.exit_code == 2) {
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage: velkaro-daemon"), std::string::npos);
    EXPECT_FALSE(fs::exists(home.path() / ".config"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"PortTooLarge", {"--port", "70000"}, 2, "", "70000"},
        CommandLineCase{"PortOfLetters", {"--port", "abc"}, 2, "", "abc"},
        CommandLineCase{"SwitchWithValue", {"--mdns", "false"}, 2, "", "false"},
        CommandLineCase{"UnknownOption", {"--bogus"}, 2, "", "--bogus"},
        CommandLineCase{"MissingValue", {"--name"}, 2, "", "--name"},
        CommandLineCase{
            "Help", {"--help"}, 0, "velkaro daemon - software KVM with USB sharing", ""}),
    [](const auto& info) { return info.param.name; });

// The server role started from the command line wins over --connect; when
// its port is held, its failure ends the daemon.
TEST(CommandLineServerTest, AServerOnAHeldPortEndsTheDaemonWithItsError) {
  asio::io_context io;
  asio::ip::tcp::acceptor held(io, {asio::ip::address_v4::any(), 24900});
  velkaro::testing::TempDir home;
  auto r = run({"-s", "-c", "desk", "--name", "a"}, home.path());
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Starting in server mode on port 24900"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Connecting to server"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Error: "), std::string::npos) << r.err;
}

TEST(CommandLineParseTest, NoOptionsGiveTheDefaults) {
  auto outcome = parse_args_from({"velkaro-daemon"});
  ASSERT_TRUE(outcome.args.has_value());
  EXPECT_EQ(*outcome.args, Args{});
  auto with_mdns = parse_args_from({"velkaro-daemon", "--mdns"});
  ASSERT_TRUE(with_mdns.args.has_value());
  EXPECT_EQ(*with_mdns.args, Args{});
  auto both =
      parse_args_from({"velkaro-daemon", "-s", "-c", "x", "-p", "7", "--log-level", "loud"});
  ASSERT_TRUE(both.args.has_value());
  EXPECT_TRUE(both.args->server);
  EXPECT_EQ(both.args->connect, "x");
  EXPECT_EQ(both.args->port, 7);
  EXPECT_EQ(both.args->log_level, "loud");
}

TEST(CommandLineParseTest, HelpListsEveryOptionWithItsValueName) {
  auto outcome = parse_args_from({"velkaro-daemon", "-h"});
  EXPECT_EQ(outcome.exit_code, 0);
  for (const char* text :
       {"--server", "CONNECT", "PORT", "24900", "NAME", "--mdns", "CONFIG", "LOG_LEVEL",
        "--exit-with-parent", "Machine name (defaults to hostname)"}) {
    EXPECT_NE(outcome.out.find(text), std::string::npos) << text;
  }
}

class DaemonStartTest : public ::testing::Test {
 protected:
  velkaro::testing::TempDir home_;
  fs::path config_ = home_.path() / ".config" / "velkaro";
  std::vector<pid_t> running_;

  void TearDown() override {
    for (pid_t pid : running_) {
      ::kill(pid, SIGTERM);
      wait_exit(pid);
    }
  }

  pid_t start_daemon(const std::vector<std::string>& args, const std::string& tag) {
    const pid_t pid =
        start(args, home_.path(), home_.path() / (tag + ".out"), home_.path() / (tag + ".err"));
    running_.push_back(pid);
    return pid;
  }
};

TEST_F(DaemonStartTest, FirstStartWritesTheDefaultSettingsWithADerivedId) {
  start_daemon({"--name", "alpha"}, "first");
  const auto out = home_.path() / "first.out";
  ASSERT_TRUE(wait_for_text(out, "Starting in idle mode (use UI or CLI to activate)"))
      << read_text(out);
  const auto log = read_text(out);
  EXPECT_NE(log.find("Velkaro Daemon starting..."), std::string::npos);
  EXPECT_NE(log.find("Machine name: alpha"), std::string::npos);
  EXPECT_EQ(read_text(config_ / "daemon.lock"), std::to_string(running_.back()));

  settings::DaemonSettings expected;
  expected.machine_id = derive_machine_id("alpha");
  EXPECT_EQ(read_text(config_ / "daemon.json"), settings::write_settings_document(expected));
  auto text = read_text(config_ / "daemon.json");
  auto without_id = text.replace(text.find("\"machineId\": ") + 13,
                                 std::to_string(*expected.machine_id).size(), "null");
  EXPECT_EQ(without_id, settings::write_settings_document(settings::DaemonSettings{}));
}

TEST_F(DaemonStartTest, ASecondDaemonExitsAtOnceAndTouchesNothing) {
  start_daemon({"--name", "alpha"}, "first");
  ASSERT_TRUE(wait_for_text(home_.path() / "first.out", "Starting in idle mode"));
  const auto before = fs::last_write_time(config_ / "daemon.json");
  const auto settings = read_text(config_ / "daemon.json");
  const auto lock = read_text(config_ / "daemon.lock");

  auto second = run({"--name", "beta"}, home_.path());
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_NE(second.out.find("Another Velkaro daemon of this user is running; this one exits"),
            std::string::npos)
      << second.out;
  EXPECT_EQ(second.out.find("Machine name"), std::string::npos);
  EXPECT_EQ(fs::last_write_time(config_ / "daemon.json"), before);
  EXPECT_EQ(read_text(config_ / "daemon.json"), settings);
  EXPECT_EQ(read_text(config_ / "daemon.lock"), lock);
}

TEST_F(DaemonStartTest, ARestartWithAnotherNameKeepsTheStoredId) {
  const pid_t first = start_daemon({"--name", "alpha"}, "first");
  ASSERT_TRUE(wait_for_text(home_.path() / "first.out", "Starting in idle mode"));
  ::kill(first, SIGTERM);
  wait_exit(first);
  running_.clear();

  start_daemon({"--name", "beta"}, "second");
  ASSERT_TRUE(wait_for_text(home_.path() / "second.out", "Starting in idle mode"));
  auto settings = settings::load_daemon_settings_from(config_ / "daemon.json");
  EXPECT_EQ(settings.machine_id, derive_machine_id("alpha"));
}

TEST_F(DaemonStartTest, AStoredIdOfZeroCountsAsMissing) {
  ASSERT_TRUE(runtime::write_file_atomically(config_ / "daemon.json", R"({"machineId": 0})"));
  start_daemon({"--name", "alpha"}, "first");
  ASSERT_TRUE(wait_for_text(home_.path() / "first.out", "Starting in idle mode"));
  auto settings = settings::load_daemon_settings_from(config_ / "daemon.json");
  EXPECT_EQ(settings.machine_id, derive_machine_id("alpha"));
}

TEST_F(DaemonStartTest, TheFirstStartMakesTheIdentityAndARestartKeepsIt) {
  const pid_t first = start_daemon({"--name", "alpha"}, "first");
  ASSERT_TRUE(wait_for_text(home_.path() / "first.out", "Starting in idle mode"));
  EXPECT_NE(read_text(home_.path() / "first.out").find("Created this machine's key in "),
            std::string::npos);
  const auto certificate = read_text(config_ / "identity.crt");
  const auto key = read_text(config_ / "identity.key");
  ASSERT_FALSE(certificate.empty());
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(fs::status(config_ / "identity.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  ::kill(first, SIGTERM);
  wait_exit(first);
  running_.clear();

  start_daemon({"--name", "alpha"}, "second");
  ASSERT_TRUE(wait_for_text(home_.path() / "second.out", "Starting in idle mode"));
  EXPECT_EQ(read_text(home_.path() / "second.out").find("Created this machine's key"),
            std::string::npos);
  EXPECT_EQ(read_text(config_ / "identity.crt"), certificate);
  EXPECT_EQ(read_text(config_ / "identity.key"), key);
}

TEST_F(DaemonStartTest, ACorruptKeyLeavesTheDaemonRunningWithoutIdentityAndTheFilesAlone) {
  const pid_t first = start_daemon({"--name", "alpha"}, "first");
  ASSERT_TRUE(wait_for_text(home_.path() / "first.out", "Starting in idle mode"));
  ::kill(first, SIGTERM);
  wait_exit(first);
  running_.clear();
  const auto certificate = read_text(config_ / "identity.crt");
  ASSERT_TRUE(runtime::write_file_atomically(config_ / "identity.key", "not a key"));

  start_daemon({"--name", "alpha"}, "second");
  ASSERT_TRUE(wait_for_text(home_.path() / "second.out", "Starting in idle mode"))
      << read_text(home_.path() / "second.out");
  EXPECT_NE(read_text(home_.path() / "second.out")
                .find("No key for encrypted connections, so none can be made: unusable key"),
            std::string::npos)
      << read_text(home_.path() / "second.out");
  EXPECT_EQ(read_text(config_ / "identity.crt"), certificate);
  EXPECT_EQ(read_text(config_ / "identity.key"), "not a key");
}

// The log's lines without their time stamps, from byte `from` on.
std::vector<std::string> log_lines(const fs::path& path, std::size_t from = 0) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(path).substr(from));
  for (std::string line; std::getline(in, line);) {
    const auto space = line.find(' ');
    lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return lines;
}

// A control client that has shown its token: a ping was answered.
std::unique_ptr<velkaro::testing::LineClient> control_client(const fs::path& config) {
  auto client = std::make_unique<velkaro::testing::LineClient>(24901);
  client->write_line(
      ipc::messages::write_ipc_message(ipc::messages::Auth{read_text(config / "ipc.token")}));
  client->write_line(R"({"kind":"request","type":"ping"})");
  EXPECT_EQ(client->next(), R"({"kind":"response","type":"pong"})");
  return client;
}

// What one daemon wrote and sent from the moment it was asked to stop.
struct Ending {
  int exit_code = -1;
  std::vector<std::string> log;
  std::vector<std::string> events;  // time stamps and entry ids left out
};

class DaemonStopTest : public DaemonStartTest {
 protected:
  Ending stop_with_signal(int signal, const std::string& tag) {
    const pid_t pid = start_daemon({"--name", "alpha"}, tag);
    const auto out = home_.path() / (tag + ".out");
    EXPECT_TRUE(wait_for_text(out, "Starting in idle mode")) << read_text(out);
    EXPECT_TRUE(wait_for_text(out, "IPC server listening on")) << read_text(out);
    auto client = control_client(config_);
    const auto before = read_text(out).size();
    ::kill(pid, signal);
    Ending ending;
    for (auto line = client->next(std::chrono::seconds(20)); line != "<closed>";
         line = client->next(std::chrono::seconds(20))) {
      if (line == "<silent>") break;
      auto read = ipc::messages::read_ipc_message(line);
      EXPECT_TRUE(read) << line;
      const auto* event = read ? std::get_if<ipc::messages::Event>(&*read) : nullptr;
      if (!event) continue;
      if (auto* entry = std::get_if<ipc::messages::event::DaemonLog>(&event->event)) {
        ending.events.push_back("daemonLog " + entry->record.level + " " + entry->record.source +
                                " " + entry->record.message);
      } else {
        ending.events.push_back(line);
      }
    }
    ending.exit_code = wait_exit(pid);
    running_.clear();
    ending.log = log_lines(out, before);
    return ending;
  }
};

TEST_F(DaemonStopTest, SigtermEndsTheDaemonAsCtrlCDoes) {
  const auto interrupted = stop_with_signal(SIGINT, "interrupt");
  const auto terminated = stop_with_signal(SIGTERM, "term");
  EXPECT_EQ(interrupted.exit_code, 0);
  EXPECT_EQ(terminated.exit_code, 0);
  EXPECT_EQ(terminated.log, interrupted.log);
  EXPECT_EQ(terminated.events, interrupted.events);
  EXPECT_EQ(interrupted.log,
            (std::vector<std::string>{" INFO velkaro_daemon: Asked by the system to stop",
                                      " INFO velkaro_daemon: Velkaro Daemon stopped"}));
  EXPECT_EQ(interrupted.events,
            (std::vector<std::string>{"daemonLog info Server The daemon is shutting down",
                                      R"({"kind":"event","type":"shutdown"})"}));
}

// Many control connections in every state, one of them waiting for its
// reply, when the shutdown request comes: every task is stopped and awaited,
// the process exits 0 and nothing is logged after "Velkaro Daemon stopped".
TEST_F(DaemonStopTest, ShutdownStopsEveryTaskUnderLoadAndLogsNothingAfterStopped) {
  const pid_t pid = start_daemon({"--name", "alpha", "--log-level", "debug"}, "load");
  const auto out = home_.path() / "load.out";
  ASSERT_TRUE(wait_for_text(out, "Starting in idle mode")) << read_text(out);
  ASSERT_TRUE(wait_for_text(out, "IPC server listening on")) << read_text(out);
  std::vector<std::unique_ptr<velkaro::testing::LineClient>> clients;
  for (int i = 0; i < 40; ++i) clients.push_back(control_client(config_));
  // Connected but silent: still waiting for their token.
  for (int i = 0; i < 20; ++i)
    clients.push_back(std::make_unique<velkaro::testing::LineClient>(24901));
  // Requests queued behind one another.
  for (int i = 0; i < 10; ++i) clients[i]->write_line(R"({"kind":"request","type":"getLogs"})");

  auto& asking = clients[20];
  asking->write_line(R"({"kind":"request","type":"shutdown"})");
  EXPECT_EQ(asking->next(), R"({"kind":"response","type":"ok","message":"Shutting down"})");
  EXPECT_EQ(wait_exit(pid), 0);
  running_.clear();
  for (auto& client : clients) {
    std::string last;
    for (int i = 0; i < 10 && last != "<closed>"; ++i) last = client->next(std::chrono::seconds(5));
    EXPECT_EQ(last, "<closed>") << "every connection ends with the daemon";
  }
  const auto log = log_lines(out);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), " INFO velkaro_daemon: Velkaro Daemon stopped") << read_text(out);
  EXPECT_EQ(read_text(out).find("Tasks still running at shutdown"), std::string::npos)
      << read_text(out);
  EXPECT_NE(read_text(out).find("UI requested shutdown"), std::string::npos);
}

TEST(MachineIdTest, IsFnv1aOfTheNameWithZeroReplaced) {
  EXPECT_EQ(derive_machine_id(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(derive_machine_id("a"), 0xaf63dc4c8601ec8cull);
}

}  // namespace
}  // namespace velkaro::daemon
