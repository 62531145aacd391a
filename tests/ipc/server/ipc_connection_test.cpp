// Control connections over real loopback sockets: authentication, the
// answers, their order, events between them, and the line limits.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "endpoint_fixture.hpp"

namespace velkaro::ipc::server {
namespace {

using namespace std::chrono_literals;
using velkaro::testing::LineClient;

std::string upper(std::string text) {
  for (auto& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

// An auth line padded with blanks (which JSON allows) to `size` bytes,
// line feed included.
std::string auth_line_of_size(const std::string& token, std::size_t size) {
  std::string line = auth_line(token);
  line.append(size - line.size() - 1, ' ');
  return line + "\n";
}

struct RefusalCase {
  std::string name;
  std::function<std::string(const std::string& token)> first_bytes;
  bool close_after = false;  // the client closes its sending side
  std::string warning;       // empty: no refusal line at all
};

class RefusedConnectionTest : public EndpointFixture,
                              public ::testing::WithParamInterface<RefusalCase> {
 protected:
  // Short, so that refusals for silence come quickly.
  RefusedConnectionTest() { auth_limit_ = 300ms; }
};

TEST_P(RefusedConnectionTest, IsClosedWithoutAnswerAndNothingReachesTheHandler) {
  const auto& c = GetParam();
  start();
  LineClient client(port_);
  const auto bytes = c.first_bytes(token_);
  if (!bytes.empty()) client.write(bytes);
  if (c.close_after) client.shutdown_send();
  EXPECT_EQ(client.next(3s), "<closed>");
  if (c.warning.empty()) {
    EXPECT_FALSE(log_.has("Refused an IPC connection"));
  } else {
    EXPECT_TRUE(log_.wait_for("warning " + c.warning));
  }
  EXPECT_EQ(script_->handled, 0);
}

const std::string kNoToken = "Refused an IPC connection that sent no token";
const std::string kWrongToken = "Refused an IPC connection without the current token";

INSTANTIATE_TEST_SUITE_P(
    FirstLines, RefusedConnectionTest,
    ::testing::Values(
        RefusalCase{"RequestFirst", [](auto&) { return request_line("setAutoAccept") + "\n"; },
                    false, kWrongToken},
        RefusalCase{"UpperCaseToken", [](auto& t) { return auth_line(upper(t)) + "\n"; }, false,
                    kWrongToken},
        RefusalCase{"OtherToken", [](auto&) { return auth_line(std::string(64, '0')) + "\n"; },
                    false, kWrongToken},
        RefusalCase{"TokenWithOneMoreDigit", [](auto& t) { return auth_line(t + "0") + "\n"; },
                    false, kWrongToken},
        RefusalCase{"NotJson", [](auto&) { return std::string("hello\n"); }, false, kWrongToken},
        RefusalCase{"Silence", [](auto&) { return std::string(); }, false, kNoToken},
        RefusalCase{"LineNeverEnds", [](auto& t) { return auth_line(t).substr(0, 20); }, false,
                    kNoToken},
        RefusalCase{"LineOverFourKiB", [](auto& t) { return auth_line_of_size(t, 4097); }, false,
                    kNoToken},
        RefusalCase{"NotUtf8", [](auto&) { return std::string("\xff\xfe\n"); }, false, kNoToken},
        RefusalCase{"ClosedBeforeAnyByte", [](auto&) { return std::string(); }, true, ""}),
    [](const auto& info) { return info.param.name; });

struct AcceptedCase {
  std::string name;
  std::function<std::vector<std::string>(const std::string& token)> writes;
  std::vector<std::string> answers;  // the lines that follow, in order
};

class AcceptedConnectionTest : public EndpointFixture,
                               public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedConnectionTest, AnswersTheRequestsThatFollow) {
  const auto& c = GetParam();
  start();
  LineClient client(port_);
  for (const auto& piece : c.writes(token_)) {
    client.write(piece);
    std::this_thread::sleep_for(30ms);
  }
  for (const auto& expected : c.answers) EXPECT_EQ(client.next(), expected);
  EXPECT_EQ(client.next(200ms), "<silent>");
}

const std::string kPong = R"({"kind":"response","type":"pong"})";

INSTANTIATE_TEST_SUITE_P(
    FirstLines, AcceptedConnectionTest,
    ::testing::Values(
        AcceptedCase{
            "AuthThenPing",
            [](auto& t) {
              return std::vector<std::string>{auth_line(t) + "\n", request_line("ping") + "\n"};
            },
            {kPong}},
        AcceptedCase{"AuthInThreePieces",
                     [](auto& t) {
                       const auto line = auth_line(t) + "\n";
                       return std::vector<std::string>{
                           line.substr(0, 10), line.substr(10, 40),
                           line.substr(50) + request_line("ping") + "\n"};
                     },
                     {kPong}},
        AcceptedCase{"AuthOfExactlyFourKiB",
                     [](auto& t) {
                       return std::vector<std::string>{auth_line_of_size(t, 4096),
                                                       request_line("ping") + "\n"};
                     },
                     {kPong}},
        AcceptedCase{"AuthAndTwoRequestsInOneWrite",
                     [](auto& t) {
                       return std::vector<std::string>{auth_line(t) + "\n" +
                                                       request_line("clearLogs") + "\n" +
                                                       request_line("ping") + "\n"};
                     },
                     {ok_line("clearLogs"), kPong}},
        AcceptedCase{"SecondAuthAndOtherKindsIgnored",
                     [](auto& t) {
                       return std::vector<std::string>{auth_line(t) + "\n" + auth_line(t) + "\n" +
                                                       ok_line("x") + "\n" + event_line("x") +
                                                       "\n" + request_line("ping") + "\n"};
                     },
                     {kPong}}),
    [](const auto& info) { return info.param.name; });

struct UnreadableCase {
  std::string name;
  std::string line;
};

class UnreadableLineTest : public EndpointFixture,
                           public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableLineTest, GetsOneErrorAndTheConnectionGoesOn) {
  start();
  auto client = authenticated();
  client->write_line(GetParam().line);
  const auto answer = client->next();
  auto read = msg::read_ipc_message(answer);
  ASSERT_TRUE(read) << answer;
  const auto* response = std::get_if<msg::Response>(&*read);
  ASSERT_NE(response, nullptr) << answer;
  const auto* error = std::get_if<msg::response::Error>(&response->response);
  ASSERT_NE(error, nullptr) << answer;
  const std::string prefix = "Daemon could not parse request (";
  const std::string suffix = "); the daemon may be older than the UI";
  ASSERT_GT(error->message.size(), prefix.size() + suffix.size()) << error->message;
  EXPECT_EQ(error->message.substr(0, prefix.size()), prefix);
  EXPECT_EQ(error->message.substr(error->message.size() - suffix.size()), suffix);
  const auto reason =
      error->message.substr(prefix.size(), error->message.size() - prefix.size() - suffix.size());
  EXPECT_TRUE(log_.has("warning Rejected unparseable IPC message: " + reason));
  client->write_line(request_line("ping"));
  EXPECT_EQ(client->next(), kPong);
  EXPECT_EQ(script_->handled, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, UnreadableLineTest,
    ::testing::Values(UnreadableCase{"BrokenJson", "{bad"}, UnreadableCase{"EmptyLine", ""},
                      UnreadableCase{"UnknownRequestType", request_line("teleport")},
                      UnreadableCase{"RequestWithoutType", R"({"kind":"request"})"}),
    [](const auto& info) { return info.param.name; });

TEST_F(EndpointFixture, RepliesLeaveInRequestOrderEvenWhenTheFirstIsSlow) {
  script_->slow = "clearLogs";
  script_->slow_wait = 300ms;
  start();
  auto client = authenticated();
  client->write(request_line("clearLogs") + "\n" + request_line("ping") + "\n" +
                request_line("getLogs") + "\n");
  EXPECT_EQ(client->next(), ok_line("clearLogs"));
  EXPECT_EQ(client->next(), kPong);
  EXPECT_EQ(client->next(), ok_line("getLogs"));
}

TEST_F(EndpointFixture, AnEventPublishedWhileARequestWaitsFollowsItsReply) {
  script_->events_first = 1;
  script_->slow = "clearLogs";
  script_->slow_wait = 200ms;
  start();
  auto client = authenticated();
  client->write_line(request_line("clearLogs"));
  EXPECT_EQ(client->next(), ok_line("clearLogs"));
  EXPECT_EQ(client->next(), event_line("0"));
}

TEST_F(EndpointFixture, EventsFromAcceptanceOnAreDeliveredAfterAuthentication) {
  start();
  // Another listener keeps this event in the channel; the connection below
  // did not exist yet, so it must not see it.
  auto keep = server_.events.subscribe();
  server_.events.send(msg::event::Notice{"n", "before"});
  LineClient client(port_);
  // Accepted, not yet authenticated.
  ASSERT_TRUE(log_.wait_for("New IPC client connected from", 20s));
  server_.events.send(msg::event::Notice{"n", "while authenticating"});
  client.write_line(auth_line(token_));
  EXPECT_EQ(client.next(), event_line("while authenticating"));
  EXPECT_EQ(client.next(200ms), "<silent>");
}

TEST_F(EndpointFixture, AClientThatFallsBehindLosesTheOldestEventsOnly) {
  // While the connection waits for the reply it writes no events, so 150
  // published in that time overflow its 100 places.
  script_->events_first = 150;
  script_->slow = "clearLogs";
  script_->slow_wait = 200ms;
  start();
  auto client = authenticated();
  client->write_line(request_line("clearLogs"));
  EXPECT_EQ(client->next(), ok_line("clearLogs"));
  for (int i = 50; i < 150; ++i) ASSERT_EQ(client->next(), event_line(std::to_string(i)));
  EXPECT_EQ(client->next(200ms), "<silent>");
  server_.events.send(msg::event::Notice{"n", "later"});
  EXPECT_EQ(client->next(), event_line("later"));
}

struct BrokenLineCase {
  std::string name;
  // Made only when the case runs, so that the 16 MiB line costs nothing to
  // the program's other cases.
  std::string (*bytes)();
  std::string debug_line;
};

class BrokenLineTest : public EndpointFixture,
                       public ::testing::WithParamInterface<BrokenLineCase> {};

TEST_P(BrokenLineTest, EndsTheConnectionWithTheReason) {
  start();
  auto client = authenticated();
  client->write_line(request_line("ping"));
  ASSERT_EQ(client->next(), kPong);
  client->write(GetParam().bytes());
  EXPECT_EQ(client->next(), "<closed>");
  EXPECT_TRUE(log_.wait_for("debug IPC client disconnected: " + GetParam().debug_line));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BrokenLineTest,
    ::testing::Values(BrokenLineCase{"LongerThanSixteenMiB",
                                     [] { return std::string((16u << 20) + 1, ' '); },
                                     "a line is longer than 16777216 bytes"},
                      BrokenLineCase{"NotUtf8", [] { return request_line("ping") + "\xc3\x28\n"; },
                                     "stream did not contain valid UTF-8"}),
    [](const auto& info) { return info.param.name; });

// The last bytes and the end of the stream often arrive together; the end
// must still be seen, or the connection would stay open for good.
TEST_F(EndpointFixture, AClientThatSendsItsLastLinesAndLeavesIsAnsweredAndClosed) {
  start();
  for (int round = 0; round < 100; ++round) {
    LineClient client(port_);
    // Every other time the last line has no line feed (it is still a line).
    client.write(auth_line(token_) + "\n" + request_line("ping") + (round % 2 ? "\n" : ""));
    client.shutdown_send();
    ASSERT_EQ(client.next(), kPong) << "round " << round;
    ASSERT_EQ(client.next(2s), "<closed>") << "round " << round;
  }
}

TEST_F(EndpointFixture, ALineOfSixteenMiBIsStillALine) {
  start();
  auto client = authenticated();
  std::string line = request_line("ping");
  line.append((16u << 20) - line.size() - 1, ' ');
  client->write(line + "\n");
  EXPECT_EQ(client->next(10s), kPong);
}

TEST_F(EndpointFixture, AHandlerThatDropsTheReplyIsReported) {
  script_->drop_replies = true;
  start();
  auto client = authenticated();
  client->write_line(request_line("clearLogs"));
  EXPECT_EQ(client->next(), msg::write_ipc_message(msg::Response{
                                msg::response::Error{"Request handler not responding"}}));
  client->write_line(request_line("ping"));
  EXPECT_EQ(client->next(), kPong);
}

TEST_F(EndpointFixture, WithoutAHandlerRequestsAreRefused) {
  start(/*with_handler=*/false);
  auto client = authenticated();
  client->write_line(request_line("clearLogs"));
  EXPECT_EQ(client->next(), msg::write_ipc_message(msg::Response{
                                msg::response::Error{"Failed to send request to handler"}}));
}

TEST_F(EndpointFixture, StatusComesFromTheSnapshotWhileTheHandlerIsBusy) {
  // Busy for longer than the test runs; the handler ends with the test.
  script_->slow = "clearLogs";
  script_->slow_wait = 600s;
  start();
  {
    records::DaemonStatus status;
    status.machine_name = "alpha";
    status.version = "0.9.6";
    rt_.block_on(store_for_test(server_.snapshot, status));
  }
  auto busy = authenticated();
  busy->write_line(request_line("clearLogs"));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (script_->handled == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(script_->handled, 1);
  auto client = authenticated();
  client->write_line(request_line("getStatus"));
  const auto answer = client->next(20s);
  auto read = msg::read_ipc_message(answer);
  ASSERT_TRUE(read) << answer;
  const auto& response = std::get<msg::Response>(*read).response;
  ASSERT_TRUE(std::holds_alternative<msg::response::Status>(response)) << answer;
  EXPECT_EQ(std::get<msg::response::Status>(response).record.machine_name, "alpha");
}

}  // namespace
}  // namespace velkaro::ipc::server
