// The desktop program's control client against a scripted daemon on real
// loopback connections, on a multi-threaded runtime.

#include "ipc/client/ipc_client.hpp"

#include <sys/fsuid.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "fake_daemon.hpp"
#include "ipc/client/listener_owner.hpp"
#include "ipc/messages/ipc_message.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::ipc::client {
namespace {

using namespace std::chrono_literals;
using testing::FakeDaemon;
namespace msg = messages;

std::string ok_answer(std::string_view message) {
  return R"({"kind":"response","type":"ok","message":")" + std::string(message) + R"("})";
}

std::optional<std::string> answer_message(const Result<msg::IpcResponse>& r) {
  if (!r) return "error: " + r.error().text();
  if (auto* ok = std::get_if<msg::response::Ok>(&*r)) return ok->message;
  return "not ok: " + msg::write_ipc_message(msg::Response{*r});
}

// A getLogs answer's message, or "no answer" when `limit` passes first on
// `clock`. A coroutine of its own, not a lambda: its frame holds what it uses.
asio::awaitable<std::string> answer_within(IpcClient& client, runtime::Clock& clock,
                                           runtime::Clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  msg::IpcRequest request = msg::request::GetLogs{};
  auto done =
      co_await (ipc_request(client, std::move(request)) || clock.sleep_until(clock.now() + limit));
  co_return done.index() == 0 ? answer_message(std::get<0>(done)).value_or("<no message>")
                              : "no answer";
}

template <typename T>
asio::awaitable<std::optional<T>> maybe_of(asio::awaitable<T> task) {
  co_return co_await std::move(task);
}

class IpcClientTest : public ::testing::Test {
 protected:
  ControlConnectOptions options() const {
    ControlConnectOptions o;
    o.address = daemon_.address();
    o.token_path = daemon_.token_path();
    return o;
  }

  IpcClient connect() {
    auto client = runtime_.block_on(ipc_client_connect(options()));
    if (!client) throw std::runtime_error("connect failed: " + client.error().text());
    return std::move(*client);
  }

  Result<msg::IpcResponse> request(IpcClient& client, msg::IpcRequest r) {
    return runtime_.block_on(ipc_request(client, std::move(r)));
  }

  std::future<std::optional<Result<msg::IpcResponse>>> start_request(IpcClient& client,
                                                                     msg::IpcRequest r) {
    return asio::co_spawn(runtime_.executor(), maybe_of(ipc_request(client, std::move(r))),
                          asio::use_future);
  }

  std::size_t queued_events(IpcClient& client) {
    auto held = client.events()->try_lock();
    return held ? (*held)->size() : 0;
  }

  FakeDaemon daemon_;
  runtime::Runtime runtime_{4};
};

TEST_F(IpcClientTest, WritesTheAuthLineFirstAndEachRequestAsOneCompactLine) {
  struct Case {
    msg::IpcRequest request;
    std::string line;
  };
  const std::vector<Case> cases = {
      {msg::request::StartServer{24900}, R"({"kind":"request","type":"startServer","port":24900})"},
      {msg::request::MoveMachine{"machine-1", -3, 0},
       R"({"kind":"request","type":"moveMachine","machine_id":"machine-1","dx":-3,"dy":0})"},
      {msg::request::SetCopyLimit{16384}, R"({"kind":"request","type":"setCopyLimit","mb":16384})"},
      {msg::request::SetShortcuts{{13, {"ctrl"}, ""}, {14, {}, ""}},
       R"({"kind":"request","type":"setShortcuts","back":{"key":13,"modifiers":["ctrl"],"label":""},"keep":{"key":14,"modifiers":[],"label":""}})"},
  };
  auto client = connect();
  for (const auto& c : cases) EXPECT_EQ(answer_message(request(client, c.request)), std::nullopt);
  const auto lines = daemon_.lines();
  ASSERT_EQ(lines.size(), cases.size() + 1);
  // The token file holds the token and a line break; only the token is sent.
  EXPECT_EQ(lines[0].text, R"({"kind":"auth","token":")" + std::string(64, 'c') + R"("})");
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(lines[i + 1].text, cases[i].line);
}

TEST_F(IpcClientTest, MatchesRepliesByOrderDespiteASecondAnswerAndEventsBetween) {
  int requests = 0;
  daemon_.set_script([&](const FakeDaemon::Line&) {
    if (++requests == 1) {
      return FakeDaemon::Reply::send(
          {R"({"kind":"event","type":"inputEnabledChanged","enabled":true})", ok_answer("first"),
           ok_answer("stray second answer")});
    }
    return FakeDaemon::Reply::send({ok_answer("reply " + std::to_string(requests))});
  });
  auto client = connect();
  EXPECT_EQ(answer_message(request(client, msg::request::GetLogs{})), "first");
  EXPECT_EQ(answer_message(request(client, msg::request::GetLogs{})), "reply 2");
  EXPECT_EQ(answer_message(request(client, msg::request::GetLogs{})), "reply 3");
  auto events = client.events()->try_lock();
  ASSERT_TRUE(events);
  auto event = (*events)->try_receive();
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, msg::IpcEvent{msg::event::InputEnabledChanged{true}});
}

TEST_F(IpcClientTest, DropsLinesThatDoNotDecodeAndLinesOnlyAClientSends) {
  std::string deep(200, '[');
  deep += std::string(200, ']');
  daemon_.set_script([&](const FakeDaemon::Line&) {
    return FakeDaemon::Reply::send({
        "garbage",
        R"({"kind":"response","type":"status","isRunning":true,"isServer":false,"isIdle":true,"machineName":"N","listeningPort":24900.0,"autoAcceptConnections":false,"inputEnabled":true,"connectedPeers":[],"pendingRequests":[],"discoveredServers":[],"localMonitors":[]})",
        ok_answer("one") + ok_answer("two"),
        R"({"kind":"response","type":"ok","message":)" + deep + "}",
        R"({"kind":"response","type":"noSuchType"})",
        R"({"kind":"auth","token":"x"})",
        R"({"kind":"request","type":"ping"})",
        ok_answer("the real answer") + " \r",
    });
  });
  auto client = connect();
  EXPECT_EQ(answer_message(request(client, msg::request::GetStatus{})), "the real answer");
  EXPECT_TRUE(client_is_connected(client));
}

TEST_F(IpcClientTest, AFullEventQueueHoldsBackTheResponseBehindIt) {
  daemon_.set_script([&](const FakeDaemon::Line&) {
    std::vector<std::string> lines;
    for (int i = 0; i <= 100; ++i) {
      lines.push_back(R"({"kind":"event","type":"inputTransferChanged","transferred":true})");
    }
    lines.push_back(ok_answer("after the events"));
    return FakeDaemon::Reply::send(std::move(lines));
  });
  auto client = connect();
  auto reply = start_request(client, msg::request::GetLogs{});
  for (int i = 0; i < 5000 && queued_events(client) < kIpcClientQueueSize; ++i) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(queued_events(client), kIpcClientQueueSize);
  // The reader waits to queue the 101st event and reads nothing meanwhile.
  EXPECT_EQ(reply.wait_for(50ms), std::future_status::timeout);
  {
    auto events = client.events()->try_lock();
    ASSERT_TRUE(events);
    ASSERT_TRUE((*events)->try_receive());
  }
  ASSERT_EQ(reply.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answer_message(*reply.get()), "after the events");
}

TEST_F(IpcClientTest, ALineOverTheCapEndsTheReaderWithoutTakingWhatFollows) {
  daemon_.set_script([&](const FakeDaemon::Line&) {
    return FakeDaemon::Reply::send({R"({"kind":"event","type":"notice","title":")" +
                                        std::string(17u << 20, 'a') + R"(","body":""})",
                                    ok_answer("behind the long line")});
  });
  auto client = connect();
  runtime::ManualClock clock;
  auto reply = asio::co_spawn(asio::make_strand(runtime_.executor()),
                              answer_within(client, clock, 1500ms), asio::use_future);
  // The reader holds the only sending end of the event queue: once it has
  // ended, the queue has ended too.
  auto reader_ended = [&] {
    auto events = client.events()->try_lock();
    return events && (*events)->finished();
  };
  // Reading 17 MiB takes as long as the machine needs; the test's own time
  // limit stands for a reader that never ends.
  while (!reader_ended()) std::this_thread::sleep_for(1ms);
  while (clock.sleepers() == 0) std::this_thread::sleep_for(1ms);
  clock.advance(1500ms);
  ASSERT_EQ(reply.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(reply.get(), "no answer");
}

TEST_F(IpcClientTest, AfterAFailedWriteRequestsFailAtOnce) {
  daemon_.set_script([](const FakeDaemon::Line&) { return FakeDaemon::Reply::hang_up(); });
  auto client = connect();
  runtime::ManualClock clock;
  for (int attempt = 0; attempt < 20 && client_is_connected(client); ++attempt) {
    // The daemon is gone, so each request waits until its limit or fails.
    auto reply = asio::co_spawn(asio::make_strand(runtime_.executor()),
                                answer_within(client, clock, 1500ms), asio::use_future);
    while (reply.wait_for(1ms) != std::future_status::ready) {
      if (clock.sleepers() > 0) clock.advance(1500ms);
    }
    reply.get();
  }
  ASSERT_FALSE(client_is_connected(client));
  EXPECT_EQ(answer_message(request(client, msg::request::GetLogs{})),
            "error: The background service isn't running.");
}

TEST_F(IpcClientTest, DroppingEveryHandleClosesTheConnection) {
  {
    auto client = connect();
    auto copy = client;
    EXPECT_EQ(answer_message(request(copy, msg::request::GetLogs{})), std::nullopt);
  }
  EXPECT_TRUE(daemon_.wait_for_closed(1));
}

TEST_F(IpcClientTest, ConnectingToNoListenerFailsWithTheSystemsReason) {
  daemon_.stop_listening();
  auto client = runtime_.block_on(ipc_client_connect(options()));
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().text(), refused_connection_text());
}

TEST_F(IpcClientTest, AListenerOfAnotherUserGetsNoByteAndCountsAsNone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a socket as another user";
  // A socket takes its owner from the file-system uid of the thread that
  // makes it; the listener is made as "nobody".
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  ::setfsuid(65534);
  acceptor.open(asio::ip::tcp::v4());
  ::setfsuid(0);
  acceptor.bind({asio::ip::address_v4::loopback(), 0});
  acceptor.listen();
  auto o = options();
  o.address = "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  auto client = runtime_.block_on(ipc_client_connect(o));
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().text(), refused_connection_text());
  asio::ip::tcp::socket peer = acceptor.accept();
  std::string received;
  std::error_code ec;
  char byte = 0;
  while (asio::read(peer, asio::buffer(&byte, 1), ec) == 1) received.push_back(byte);
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_EQ(received, "");
}

// Rows as /proc/net/tcp and tcp6 list them (port 24901 is 0x6145).
constexpr const char* kTcpRows =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 0100007F:6145 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
    "1 1 0000000000000000 100 0 0 10 0\n"
    "   1: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "2 1 0000000000000000 100 0 0 10 0\n"
    "   2: 0100007F:6145 0100007F:D431 01 00000000:00000000 00:00000000 00000000  2000        0 "
    "3 1 0000000000000000 100 0 0 10 0\n"
    "   3: not a row\n";
constexpr const char* kTcp6Rows =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000000000000:6146 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  3000        0 4 1 0000000000000000 100 0 0 10 0\n";

TEST(ListenerOwnerTest, ReadsOnlyTheListeningRowsOfBothFamilies) {
  const auto v4 = parse_proc_net_listeners(kTcpRows, false);
  ASSERT_EQ(v4.size(), 2u);
  EXPECT_EQ(v4[0].address, asio::ip::make_address("127.0.0.1"));
  EXPECT_EQ(v4[0].port, 24901);
  EXPECT_EQ(v4[0].owner, 1000u);
  EXPECT_EQ(v4[1].address, asio::ip::make_address("0.0.0.0"));
  const auto v6 = parse_proc_net_listeners(kTcp6Rows, true);
  ASSERT_EQ(v6.size(), 1u);
  EXPECT_EQ(v6[0].address, asio::ip::make_address("::"));
  EXPECT_EQ(v6[0].port, 24902);
  EXPECT_EQ(v6[0].owner, 3000u);
}

TEST(ListenerOwnerTest, DecidesByEveryListenerThatCouldHaveTakenTheConnection) {
  using asio::ip::make_address;
  struct Case {
    const char* name;
    std::vector<ListenerRow> rows;
    std::uint64_t self;
    bool ours;
  };
  const auto loopback = make_address("127.0.0.1");
  const std::vector<Case> cases = {
      {"OwnExactListener", {{loopback, 24901, 1000}}, 1000, true},
      {"OtherUsersExactListener", {{loopback, 24901, 1001}}, 1000, false},
      {"NoListenerListed", {}, 1000, false},
      {"OnlyAnotherPort", {{loopback, 24900, 1000}}, 1000, false},
      {"OtherUsersWildcardBesideOurs",
       {{loopback, 24901, 1000}, {make_address("0.0.0.0"), 24901, 1001}},
       1000,
       false},
      {"OtherUsersDualStackWildcard",
       {{loopback, 24901, 1000}, {make_address("::"), 24901, 1001}},
       1000,
       false},
      {"OtherAddressIsNotACandidate",
       {{loopback, 24901, 1000}, {make_address("10.0.0.1"), 24901, 1001}},
       1000,
       true},
  };
  const asio::ip::tcp::endpoint peer(loopback, 24901);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listener_is_ours(c.rows, peer, [&](std::uint64_t uid) { return uid == c.self; }),
              c.ours);
  }
}

}  // namespace
}  // namespace velkaro::ipc::client
