// The client end of a control connection against the daemon's real endpoint
// over loopback: opening and authenticating, replies in request order,
// events between them, a refused token, a token file that cannot be used,
// and the client's own line limits (against a scripted stand-in daemon).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>

#include "client_fixture.hpp"

namespace velkaro::ipc::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using server::event_line;
using server::ok_line;

const std::string kPongReply = R"({"kind":"response","type":"pong"})";

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

using Session = std::vector<std::string>;

// Opens a connection with `options`, sends `requests` back to back, then
// reads `reads` messages; gives what it saw (an open failure ends it).
asio::awaitable<Session> session(ControlConnectOptions options,
                                 std::vector<messages::IpcRequest> requests, int reads) {
  Session seen;
  auto connection = co_await ControlConnection::open(std::move(options));
  if (!connection) {
    seen.push_back("error: " + connection.error().text());
    co_return seen;
  }
  for (auto& request : requests) {
    auto sent = co_await connection->send_request(std::move(request));
    if (!sent) seen.push_back("error: " + sent.error().text());
  }
  for (int i = 0; i < reads; ++i) seen.push_back(co_await next_message(*connection));
  co_return seen;
}

TEST_F(ClientFixture, RepliesComeInRequestOrderEvenWhenTheFirstIsSlow) {
  script_->slow = "clearLogs";
  script_->slow_wait = 200ms;
  start();
  const auto seen = run(session(
      options(),
      {messages::request::ClearLogs{}, messages::request::Ping{}, messages::request::GetLogs{}},
      3));
  EXPECT_EQ(seen, (Session{ok_line("clearLogs"), kPongReply, ok_line("getLogs")}));
  EXPECT_EQ(script_->handled, 2);
}

TEST_F(ClientFixture, EventsArriveAfterTheReplyTheyWaitedBehind) {
  script_->events_first = 2;
  start();
  const auto seen = run(session(options(), {messages::request::ClearLogs{}}, 3));
  EXPECT_EQ(seen, (Session{ok_line("clearLogs"), event_line("0"), event_line("1")}));
}

TEST_F(ClientFixture, AnEventPublishedWhileTheClientWaitsReachesIt) {
  start();
  const auto seen = run([&]() -> asio::awaitable<Session> {
    Session s;
    auto connection = co_await ControlConnection::open(options());
    if (!connection) co_return Session{"error: " + connection.error().text()};
    // A ping answered shows the connection is past its authentication, so
    // its event receiver exists.
    co_await connection->send_request(messages::request::Ping{});
    s.push_back(co_await next_message(*connection));
    server_.events.send(messages::event::Notice{"n", "later"});
    s.push_back(co_await next_message(*connection));
    connection->shutdown_send();
    s.push_back(co_await next_message(*connection));
    co_return s;
  }());
  EXPECT_EQ(seen, (Session{kPongReply, event_line("later"), "<end>"}));
}

TEST_F(ClientFixture, ATokenFileWithALineBreakAuthenticatesWithTheTokenAlone) {
  start();
  auto o = options();
  o.token_path = dir_.path() / "copied.token";
  write_text(o.token_path, "\n" + token_ + "\r\n");
  EXPECT_EQ(run(session(o, {messages::request::Ping{}}, 1)), Session{kPongReply});
}

TEST_F(ClientFixture, AStaleTokenIsClosedWithoutAnAnswer) {
  start();
  auto o = options();
  o.token_path = dir_.path() / "stale.token";
  write_text(o.token_path, std::string(64, '0'));
  EXPECT_EQ(run(session(o, {messages::request::Ping{}}, 1)), Session{"<end>"});
  EXPECT_TRUE(log_.wait_for("warning Refused an IPC connection without the current token"));
  EXPECT_EQ(script_->handled, 0);
}

struct TokenFileCase {
  std::string name;
  std::function<void(const fs::path& path)> make;  // makes (or not) the file at `path`
  std::string reason;
};

class UnusableTokenFileTest : public ClientFixture,
                              public ::testing::WithParamInterface<TokenFileCase> {};

TEST_P(UnusableTokenFileTest, OpeningFailsWithTheReasonAndSendsNothing) {
  start();
  auto o = options();
  o.token_path = dir_.path() / "ipc.other";
  GetParam().make(o.token_path);
  EXPECT_EQ(run(session(o, {}, 0)),
            Session{"error: No IPC token from the daemon: " + GetParam().reason});
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(log_.has("Refused an IPC connection"));
}

std::vector<TokenFileCase> unusable_token_files() {
  std::vector<TokenFileCase> cases{
      {"Missing", [](const fs::path&) {},
       std::error_code(ENOENT, std::system_category()).message()},
      {"TooLong", [](const fs::path& p) { write_text(p, std::string(4097, 'a')); },
       "the token file holds more than 4096 bytes"},
      {"AFolder", [](const fs::path& p) { fs::create_directory(p); },
       "the token file is not a plain file"}};
#ifndef _WIN32
  cases.push_back({"ALinkToTheRealFile",
                   [](const fs::path& p) { fs::create_symlink(p.parent_path() / "ipc.token", p); },
                   "the token file is a link"});
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, UnusableTokenFileTest, ::testing::ValuesIn(unusable_token_files()),
                         [](const auto& info) { return info.param.name; });

TEST(ControlConnectionTest, NoDaemonListeningFailsWithTheSystemsReason) {
  runtime::Runtime rt(1);
  std::uint16_t port = 0;
  {
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
    port = probe.local_endpoint().port();
  }
  ControlConnectOptions o;
  o.address = "127.0.0.1:" + std::to_string(port);
  const auto seen = *rt.block_on(optional_of(session(o, {}, 0)));
  EXPECT_EQ(seen, Session{"error: " + std::error_code(asio::error::connection_refused).message()});
}

// A stand-in daemon on a port of its own: takes one connection, keeps its
// first line, writes `bytes` and closes.
class ScriptedDaemon {
 public:
  explicit ScriptedDaemon(std::string bytes)
      : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}),
        thread_([this, bytes = std::move(bytes)] {
          try {
            auto socket = acceptor_.accept();
            asio::read_until(socket, asio::dynamic_buffer(first_line_), '\n');
            asio::write(socket, asio::buffer(bytes));
          } catch (const std::system_error&) {
            // The client went away first; the test sees what it read.
          }
        }) {}
  ~ScriptedDaemon() { finish(); }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // Waits until it has written and closed; gives the first line it read.
  std::string finish() {
    if (thread_.joinable()) thread_.join();
    return first_line_;
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::string first_line_;
  std::thread thread_;
};

struct DaemonLinesCase {
  std::string name;
  // What the daemon sends. Made only when the case runs: the 16 MiB lines,
  // built while the cases are registered, slowed every start of the program.
  std::string (*bytes)();
  Session seen;  // what read_message gives, until the end or a failure
};

class DaemonLinesTest : public ::testing::TestWithParam<DaemonLinesCase> {};

std::string padded_pong(std::size_t size) {
  std::string line = kPongReply;
  line.append(size - line.size() - 1, ' ');
  return line + "\n";
}

TEST_P(DaemonLinesTest, TheClientReadsWhatItsCapsAllow) {
  velkaro::testing::TempDir dir;
  write_text(dir.path() / "ipc.token", "abc");
  runtime::Runtime rt(2);
  Session seen;
  {
    ScriptedDaemon daemon(GetParam().bytes());
    ControlConnectOptions o;
    o.address = "127.0.0.1:" + std::to_string(daemon.port());
    o.token_path = dir.path() / "ipc.token";
    seen = *rt.block_on(optional_of([&]() -> asio::awaitable<Session> {
      Session s;
      auto connection = co_await ControlConnection::open(o);
      if (!connection) co_return Session{"error: " + connection.error().text()};
      for (;;) {
        s.push_back(co_await next_message(*connection));
        if (s.back() == "<end>" || s.back().starts_with("error: ")) co_return s;
      }
    }()));
  }
  EXPECT_EQ(seen, GetParam().seen);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DaemonLinesTest,
    ::testing::Values(
        DaemonLinesCase{
            "ALineOfSixteenMiB", [] { return padded_pong(16u << 20); }, {kPongReply, "<end>"}},
        DaemonLinesCase{"ALineLongerThanSixteenMiB",
                        [] { return padded_pong((16u << 20) + 1); },
                        {"error: a line is longer than 16777216 bytes"}},
        DaemonLinesCase{"NotUtf8",
                        [] { return kPongReply + "\n\xc3\x28\n" + kPongReply + "\n"; },
                        {kPongReply, "error: stream did not contain valid UTF-8"}},
        DaemonLinesCase{"UndecodableLinesAreSkipped",
                        [] {
                          return std::string("garbage\n\n") +
                                 R"({"kind":"response","type":"teleported"})" + "\n" + kPongReply +
                                 "\n";
                        },
                        {kPongReply, "<end>"}},
        DaemonLinesCase{"ALastLineWithoutALineFeed",
                        [] { return std::string(kPongReply); },
                        {kPongReply, "<end>"}}),
    [](const auto& info) { return info.param.name; });

TEST(ControlConnectionTest, TheAuthLineCarriesTheTrimmedTokenAndALineFeed) {
  velkaro::testing::TempDir dir;
  write_text(dir.path() / "ipc.token", " 0123abc \n");
  runtime::Runtime rt(1);
  ScriptedDaemon daemon("");
  ControlConnectOptions o;
  o.address = "127.0.0.1:" + std::to_string(daemon.port());
  o.token_path = dir.path() / "ipc.token";
  const auto seen = *rt.block_on(optional_of([&]() -> asio::awaitable<Session> {
    auto connection = co_await ControlConnection::open(o);
    if (!connection) co_return Session{"error: " + connection.error().text()};
    auto line = co_await next_message(*connection);
    co_return Session{line};
  }()));
  EXPECT_EQ(seen, Session{"<end>"});
  EXPECT_EQ(daemon.finish(), server::auth_line("0123abc") + "\n");
}

}  // namespace
}  // namespace velkaro::ipc::client
