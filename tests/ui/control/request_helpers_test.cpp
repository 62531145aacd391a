// The request helpers' limits, texts and holder rules against a scripted
// daemon.

#include "ui/control/request_helpers.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <variant>

#include "helper_fixture.hpp"

namespace velkaro::ui {
namespace {

using namespace std::chrono_literals;
using testing::FakeDaemon;
namespace msg = ipc::messages;

constexpr const char* kNotRunning = "The background service isn't running.";
constexpr const char* kNoAnswer = "The background service didn't answer.";
constexpr const char* kUnexpected = "The background service gave an unexpected answer.";

constexpr const char* kStatus =
    R"({"kind":"response","type":"status","isRunning":true,"isServer":false,"isIdle":true,)"
    R"("machineName":"N","listeningPort":null,"autoAcceptConnections":false,"inputEnabled":true,)"
    R"("connectedPeers":[],"pendingRequests":[],"discoveredServers":[],"localMonitors":[]})";
constexpr const char* kTopology =
    R"({"kind":"response","type":"topology","machines":[{"id":"local","name":"A","isLocal":true,)"
    R"("status":"connected","inputEnabled":null,"monitors":[]}],"connections":[]})";

template <typename T>
std::string error_of(const Result<T>& r) {
  return r ? std::string("<success>") : r.error().text();
}

class RequestHelpersTest : public HelperFixture {
 protected:
  asio::awaitable<Result<msg::IpcResponse>> exchange(msg::IpcRequest request) {
    auto holder = slot_.holder();
    auto held = co_await holder->lock();
    co_return co_await daemon_request(*held, std::move(request), slot_.options());
  }
  asio::awaitable<Result<ipc::records::DaemonStatus>> status() {
    auto holder = slot_.holder();
    auto held = co_await holder->lock();
    co_return co_await request_status(*held, slot_.options());
  }
  void answer_with(std::string line) {
    daemon_.set_script([line](const FakeDaemon::Line&) { return FakeDaemon::Reply::send({line}); });
  }
};

TEST_F(RequestHelpersTest, WithNoDaemonEveryHelperSaysItIsNotRunningAndTheHolderStaysEmpty) {
  daemon_.stop_listening();
  EXPECT_EQ(error_of(run(exchange(msg::request::GetLogs{}))), kNotRunning);
  EXPECT_EQ(error_of(run(status())), kNotRunning);
  EXPECT_EQ(error_of(run(send_setter_request(slot_, msg::request::SetCopyLimit{5}))), kNotRunning);
  EXPECT_EQ(error_of(run(topology_request(slot_, msg::request::GetTopology{}))), kNotRunning);
  EXPECT_TRUE(holder_is_empty());
  // The clock stood still: a refused connect is answered before its limit.
}

TEST_F(RequestHelpersTest, ASilentDaemonCostsOneLimitAndTheNextCallConnectsAfresh) {
  daemon_.set_script([](const FakeDaemon::Line&) { return FakeDaemon::Reply::silent(); });
  EXPECT_EQ(error_of(run(status(), 1500ms, 2)), kNoAnswer);
  EXPECT_EQ(advanced_, 1500ms);
  EXPECT_TRUE(holder_is_empty());
  EXPECT_EQ(error_of(run(status(), 1500ms, 2)), kNoAnswer);
  ASSERT_TRUE(daemon_.wait_for_lines(4));
  const auto lines = daemon_.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(daemon_.accepted(), 2u);
  for (std::size_t i : {0u, 2u}) EXPECT_EQ(lines[i].text, daemon_.auth_line());
  EXPECT_EQ(lines[2].connection, 2u);
}

TEST_F(RequestHelpersTest, ALateReplyAfterAPassedLimitNeverAnswersTheNextRequest) {
  int requests = 0;
  daemon_.set_script([&](const FakeDaemon::Line&) {
    return ++requests == 1 ? FakeDaemon::Reply::silent() : FakeDaemon::Reply::send({kStatus});
  });
  EXPECT_EQ(error_of(run(exchange(msg::request::GetLogs{}), 1500ms, 2)), kNoAnswer);
  // The first connection's answer comes now; the holder has dropped it.
  daemon_.push(R"({"kind":"response","type":"ok","message":"late"})");
  auto answer = run(exchange(msg::request::GetStatus{}));
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_TRUE(std::holds_alternative<msg::response::Status>(*answer));
}

TEST_F(RequestHelpersTest, LinesThatDoNotDecodeLeaveTheRequestUnanswered) {
  for (std::string line : {
           std::string(kStatus).replace(std::string(kStatus).find("null"), 4, "24900.0"),
           std::string(kStatus) + std::string(kStatus),
           R"({"kind":"response","type":"ok","message":)" + std::string(200, '[') +
               std::string(200, ']') + "}",
       }) {
    SCOPED_TRACE(line.substr(0, 80));
    answer_with(line);
    EXPECT_EQ(error_of(run(status(), 1500ms, 2)), kNoAnswer);
  }
}

TEST_F(RequestHelpersTest, MapsEachAnswerToWhatTheCallerExpects) {
  struct Case {
    const char* name;
    std::string answer;
    std::string setter;    // what send_setter_request gives
    std::string topology;  // what topology_request gives
    std::string status;    // what request_status gives
  };
  const std::vector<Case> cases = {
      {"Ok", R"({"kind":"response","type":"ok","message":"Saved"})", "<success>", kUnexpected,
       kUnexpected},
      {"OkWithoutMessage", R"({"kind":"response","type":"ok"})", "<success>", kUnexpected,
       kUnexpected},
      {"Error", R"({"kind":"response","type":"error","message":"No such display"})",
       "No such display", "No such display", "No such display"},
      {"Status", kStatus, kUnexpected, kUnexpected, "<success>"},
      {"Topology", kTopology, kUnexpected, "<success>", kUnexpected},
      {"Pong", R"({"kind":"response","type":"pong"})", kUnexpected, kUnexpected, kUnexpected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer_with(c.answer);
    EXPECT_EQ(error_of(run(send_setter_request(slot_, msg::request::SetImageFiles{true}))),
              c.setter);
    EXPECT_EQ(error_of(run(topology_request(slot_, msg::request::RefreshMonitors{}))), c.topology);
    EXPECT_EQ(error_of(run(status())), c.status);
  }
  EXPECT_EQ(daemon_.accepted(), 1u) << "one connection served every exchange";
}

TEST_F(RequestHelpersTest, ATopologyAnswerReachesTheCallerInThePagesForm) {
  answer_with(kTopology);
  auto topology = run(topology_request(slot_, msg::request::GetTopology{}));
  ASSERT_TRUE(topology) << topology.error().text();
  ASSERT_EQ(topology->machines.size(), 1u);
  EXPECT_EQ(topology->machines[0].name, "A");
  EXPECT_EQ(topology->machines[0].input_enabled, std::nullopt);
}

TEST_F(RequestHelpersTest, StoppingADaemonThatIgnoresShutdownGivesUpAfterBothLimits) {
  daemon_.set_script([](const FakeDaemon::Line&) { return FakeDaemon::Reply::silent(); });
  run(stop_daemon_and_wait(slot_.options()), 200ms, 2);
  // 2 s for the shutdown exchange, then 5 s of probing every 200 ms.
  EXPECT_GE(advanced_, 7000ms);
  EXPECT_LT(advanced_, 7400ms);
  const auto lines = daemon_.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1].text, R"({"kind":"request","type":"shutdown"})");
  EXPECT_GE(daemon_.accepted(), 2u + 5000 / 200);
}

TEST_F(RequestHelpersTest, StoppingWhenNothingListensReturnsWithoutWaiting) {
  daemon_.stop_listening();
  run(stop_daemon_and_wait(slot_.options()));
  EXPECT_EQ(advanced_, 0ms);
}

TEST_F(RequestHelpersTest, AConnectThatCannotCompleteIsAbandonedAtItsLimit) {
  // A listener that never accepts, with its backlog taken by another
  // connection: the next connect waits in the handshake.
  asio::io_context io;
  asio::ip::tcp::acceptor full(io, {asio::ip::address_v4::loopback(), 0});
  full.listen(0);
  std::vector<int> fillers;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(full.local_endpoint().port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 4; ++i) {
    // Without waiting: once the backlog is full, these handshakes hang too.
    fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    (void)::connect(fillers.back(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  ClientOptions o = options();
  o.connect.address = "127.0.0.1:" + std::to_string(full.local_endpoint().port());
  HeldClient held;
  EXPECT_FALSE(run(client_handle(held, o), 750ms));
  EXPECT_FALSE(held.has_value());
  EXPECT_GE(advanced_, 750ms);
  for (int fd : fillers) ::close(fd);
}

}  // namespace
}  // namespace velkaro::ui
