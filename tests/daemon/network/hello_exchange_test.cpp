#include "daemon/network/hello_exchange.hpp"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <functional>

#include "async_test.hpp"
#include "daemon/network/message_io.hpp"
#include "daemon/security/pairing_code.hpp"
#include "log_capture.hpp"
#include "tls_pair.hpp"

namespace velkaro::daemon::network {
namespace {

namespace proto = core::protocol;
using velkaro::testing::make_tls_pair;
using velkaro::testing::run_to_end;
using velkaro::testing::TlsPair;
using Bytes = std::vector<std::uint8_t>;

proto::HelloMessage alpha_hello() { return make_client_hello(42, "alpha", {}); }

// Runs the client side to its end while `server` runs beside it.
template <typename S, typename C>
auto run_both(asio::io_context& io, asio::awaitable<S> server, asio::awaitable<C> client) {
  auto s = asio::co_spawn(io, std::move(server), asio::use_future);
  auto c = run_to_end(io, std::move(client));
  io.restart();
  for (int i = 0; i < 1000 && s.wait_for(std::chrono::seconds(0)) != std::future_status::ready; ++i)
    io.run_for(std::chrono::milliseconds(5));
  if (s.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    ADD_FAILURE() << "the server side did not finish";
    throw std::runtime_error("server side did not finish");
  }
  return std::pair(s.get(), std::move(c));
}

TEST(HelloExchangeTest, BothEndsComputeTheSameCodeAndTheClientReachesWelcome) {
  asio::io_context io;
  runtime::ManualClock clock;
  TlsPair pair = make_tls_pair(io);
  std::vector<PairingOutcome> published;
  CodeNotice notice = [&](const PairingOutcome& o) -> asio::awaitable<void> {
    published.push_back(o);
    co_return;
  };
  auto server = [&]() -> asio::awaitable<Result<PairingOutcome>> {
    const Report no_report;
    auto opening = co_await read_client_opening(*pair.server, pair.client_address, no_report);
    if (!opening || !*opening) co_return fail("no opening");
    auto hello = std::get<proto::HelloMessage>(**opening);
    auto code = co_await server_pairing_exchange(*pair.server, pair.client_address, hello,
                                                 pair.server_identity->fingerprint,
                                                 pair.client_identity->fingerprint, {}, clock);
    if (!code) co_return code;
    const proto::Message welcome{make_welcome("srv", {})};
    auto sent = co_await send_message(*pair.server, welcome);
    if (!sent) co_return std::unexpected(sent.error());
    co_return code;
  };
  auto [server_code, welcome] =
      run_both(io, server(),
               client_hello_exchange(*pair.client, alpha_hello(), pair.client_identity->fingerprint,
                                     pair.server_identity->fingerprint, notice, clock));
  ASSERT_TRUE(server_code) << server_code.error().text();
  ASSERT_TRUE(welcome) << welcome.error().text();
  EXPECT_EQ(welcome->machine_name, "srv");
  EXPECT_EQ(welcome->machine_id, 0u);
  EXPECT_FALSE(server_code->legacy);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0], *server_code);
  // A code from the exchange is not the one made from the keys alone.
  EXPECT_NE(server_code->code, security::legacy_pairing_code(pair.server_identity->fingerprint,
                                                             pair.client_identity->fingerprint));
}

// What a misbehaving client sends after the server's pairing value.
enum class Reveal { kOtherValue, kShortValue, kPing, kLeave, kSilence };
struct RevealCase {
  std::string name;
  Reveal reveal;
  std::string_view error;
};
class ServerRevealTest : public ::testing::TestWithParam<RevealCase> {};

TEST_P(ServerRevealTest, BreaksOffWithTheTextAndReportsIt) {
  asio::io_context io;
  runtime::ManualClock clock;
  TlsPair pair = make_tls_pair(io);
  auto nonce = *security::new_pairing_nonce();
  auto hello = alpha_hello();
  auto commitment = security::pairing_commitment(nonce);
  hello.pairing_commitment.emplace(commitment.begin(), commitment.end());
  std::vector<std::string> reported;
  int break_offs = 0;
  ServerPairingHooks hooks;
  hooks.paused = []() -> asio::awaitable<bool> { co_return false; };
  hooks.record_break_off = [&]() -> asio::awaitable<void> {
    ++break_offs;
    co_return;
  };
  hooks.report = [&](const std::string& t) { reported.push_back(t); };

  auto server =
      asio::co_spawn(io,
                     server_pairing_exchange(*pair.server, pair.client_address, hello,
                                             pair.server_identity->fingerprint,
                                             pair.client_identity->fingerprint, hooks, clock),
                     asio::use_future);
  auto client = [&]() -> asio::awaitable<void> {
    auto offered = co_await receive_message(*pair.client);
    EXPECT_TRUE(offered && std::holds_alternative<proto::PairingNonceMessage>(*offered));
    const proto::Message other{proto::PairingNonceMessage{Bytes(32, 7)}};
    const proto::Message short_value{
        proto::PairingNonceMessage{Bytes(nonce.begin(), nonce.end() - 1)}};
    const proto::Message ping{proto::Ping{}};
    switch (GetParam().reveal) {
      case Reveal::kOtherValue:
        co_await send_message(*pair.client, other);
        break;
      case Reveal::kShortValue:
        co_await send_message(*pair.client, short_value);
        break;
      case Reveal::kPing:
        co_await send_message(*pair.client, ping);
        break;
      case Reveal::kLeave:
        pair.client->next_layer().close();
        break;
      case Reveal::kSilence:
        break;
    }
  };
  run_to_end(io, client());
  if (GetParam().reveal == Reveal::kSilence) {
    io.restart();
    io.run_for(std::chrono::milliseconds(50));
    clock.advance(kRevealLimit);
  }
  io.restart();
  for (int i = 0; i < 400 && server.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
       ++i)
    io.run_for(std::chrono::milliseconds(5));
  auto result = server.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), GetParam().error);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], "Pairing with alpha at " + pair.client_address +
                             " broke off: " + std::string(GetParam().error));
  EXPECT_EQ(break_offs, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Reveals, ServerRevealTest,
    ::testing::Values(RevealCase{"TamperedValue", Reveal::kOtherValue, security::kRevealMismatch},
                      RevealCase{"ValueOf31Bytes", Reveal::kShortValue, security::kRevealMismatch},
                      RevealCase{"PingInstead", Reveal::kPing, security::kRevealOther},
                      RevealCase{"ClientLeft", Reveal::kLeave, security::kRevealLeft},
                      RevealCase{"SilentFor10s", Reveal::kSilence, security::kRevealMissing}),
    [](const auto& info) { return info.param.name; });

// Three broken-off pairings within a minute pause new pairings of untrusted
// clients; a trusted client still pairs.
TEST(PairingPauseTest, ThreeBreakOffsPauseUntrustedClientsButNotTrustedOnes) {
  runtime::ManualClock clock;
  security::PairingBreakOffs breaks(clock);
  int notices = 0;
  std::vector<std::string> reported;

  auto attempt = [&](bool trusted, bool tamper) {
    asio::io_context io;
    TlsPair pair = make_tls_pair(io);
    ServerPairingHooks hooks;
    hooks.trusted = trusted;
    hooks.paused = [&]() -> asio::awaitable<bool> { co_return breaks.paused(); };
    hooks.record_break_off = [&]() -> asio::awaitable<void> {
      if (breaks.record()) ++notices;
      co_return;
    };
    hooks.report = [&](const std::string& t) { reported.push_back(t); };
    auto server = [&]() -> asio::awaitable<Result<PairingOutcome>> {
      const Report no_report;
      auto opening = co_await read_client_opening(*pair.server, pair.client_address, no_report);
      if (!opening || !*opening) co_return fail("no opening");
      auto hello = std::get<proto::HelloMessage>(**opening);
      auto code = co_await server_pairing_exchange(*pair.server, pair.client_address, hello,
                                                   pair.server_identity->fingerprint,
                                                   pair.client_identity->fingerprint, hooks, clock);
      pair.server->next_layer().close();
      co_return code;
    };
    auto client = [&]() -> asio::awaitable<bool> {
      auto nonce = *security::new_pairing_nonce();
      auto hello = alpha_hello();
      auto commitment = security::pairing_commitment(nonce);
      hello.pairing_commitment.emplace(commitment.begin(), commitment.end());
      const proto::Message hello_message{hello};
      co_await send_message(*pair.client, hello_message);
      auto offered = co_await receive_message(*pair.client);
      if (!offered) co_return false;
      if (tamper) nonce[0] ^= 1;
      const proto::Message reveal{proto::PairingNonceMessage{Bytes(nonce.begin(), nonce.end())}};
      co_await send_message(*pair.client, reveal);
      co_return true;
    };
    return run_both(io, server(), client()).first;
  };

  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(attempt(false, true));
    clock.advance(std::chrono::seconds(1));
  }
  EXPECT_EQ(notices, 1);
  reported.clear();
  auto refused = attempt(false, false);
  ASSERT_FALSE(refused);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_TRUE(reported[0].starts_with("Refused to pair with alpha at 127.0.0.1:"));
  EXPECT_TRUE(reported[0].ends_with(": pairings broke off repeatedly, so new ones wait a minute"));
  // A trusted client's break-off is not counted and it is not paused.
  EXPECT_TRUE(attempt(true, false));
  EXPECT_FALSE(attempt(true, true));
  EXPECT_EQ(breaks.size(), 3u);
  // 60 s after the first break-off the oldest goes and the pause ends.
  clock.advance(std::chrono::seconds(57));
  EXPECT_TRUE(attempt(false, false));
  EXPECT_EQ(notices, 1);
}

TEST(PairingLegacyTest, AClientWithoutCommitmentGetsTheLegacyCodeAndIsNeverPaused) {
  asio::io_context io;
  TlsPair pair = make_tls_pair(io);
  ServerPairingHooks hooks;
  hooks.paused = []() -> asio::awaitable<bool> { co_return true; };
  auto hello = alpha_hello();  // lists "pairing-nonces" but commits to nothing
  auto code = run_to_end(io, server_pairing_exchange(*pair.server, pair.client_address, hello,
                                                     pair.server_identity->fingerprint,
                                                     pair.client_identity->fingerprint, hooks));
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, (PairingOutcome{security::legacy_pairing_code(pair.client_identity->fingerprint,
                                                                 pair.server_identity->fingerprint),
                                   true}));
}

// How a server answers the client's Hello.
struct AnswerCase {
  std::string name;
  std::vector<proto::Message> answers;
  std::string error;  // empty: the client reaches the Welcome
  std::size_t published = 0;
};
class ClientAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ClientAnswerTest, TheClientGoesOnOrFailsWithTheText) {
  asio::io_context io;
  runtime::ManualClock clock;
  TlsPair pair = make_tls_pair(io);
  std::size_t published = 0;
  CodeNotice notice = [&](const PairingOutcome&) -> asio::awaitable<void> {
    ++published;
    co_return;
  };
  auto server = [&]() -> asio::awaitable<bool> {
    auto hello = co_await receive_message(*pair.server);
    if (!hello) co_return false;
    for (const auto& answer : GetParam().answers) {
      co_await send_message(*pair.server, answer);
      const auto* offered = std::get_if<proto::PairingNonceMessage>(&answer);
      if (offered && offered->nonce.size() == 32) {
        auto reveal = co_await receive_message(*pair.server);
        if (!reveal) co_return false;
      }
    }
    co_return true;
  };
  auto [served, welcome] =
      run_both(io, server(),
               client_hello_exchange(*pair.client, alpha_hello(), pair.client_identity->fingerprint,
                                     pair.server_identity->fingerprint, notice, clock));
  if (GetParam().error.empty()) {
    ASSERT_TRUE(welcome) << welcome.error().text();
    EXPECT_EQ(welcome->machine_name, "srv");
  } else {
    ASSERT_FALSE(welcome);
    EXPECT_EQ(welcome.error().text(), GetParam().error);
  }
  EXPECT_EQ(published, GetParam().published);
}

proto::Message nonce_of(std::size_t n) {
  return proto::Message{proto::PairingNonceMessage{Bytes(n, 1)}};
}
proto::Message welcome() { return proto::Message{make_welcome("srv", {})}; }

INSTANTIATE_TEST_SUITE_P(
    Answers, ClientAnswerTest,
    ::testing::Values(
        AnswerCase{"WelcomeAtOnce", {welcome()}, "", 0},
        AnswerCase{"NonceThenWelcome", {nonce_of(32), welcome()}, "", 1},
        AnswerCase{"NonceOf31Bytes", {nonce_of(31)}, "the server sent a pairing value of 31 bytes"},
        AnswerCase{"NonceOf33Bytes", {nonce_of(33)}, "the server sent a pairing value of 33 bytes"},
        AnswerCase{"PingFirst", {proto::Message{proto::Ping{}}}, "Expected Welcome, got Ping"},
        AnswerCase{"NonceThenPing",
                   {nonce_of(32), proto::Message{proto::Ping{}}},
                   "Expected Welcome, got Ping",
                   1}),
    [](const auto& info) { return info.param.name; });

TEST(ClientLegacyCodeTest, AServerSilentFor2sMakesTheClientShowTheLegacyCode) {
  asio::io_context io;
  runtime::ManualClock clock;
  TlsPair pair = make_tls_pair(io);
  std::vector<PairingOutcome> published;
  CodeNotice notice = [&](const PairingOutcome& o) -> asio::awaitable<void> {
    published.push_back(o);
    co_return;
  };
  auto client = asio::co_spawn(
      io,
      client_hello_exchange(*pair.client, alpha_hello(), pair.client_identity->fingerprint,
                            pair.server_identity->fingerprint, notice, clock),
      asio::use_future);
  auto hello = run_to_end(io, receive_message(*pair.server));
  ASSERT_TRUE(hello);
  const auto& sent = std::get<proto::HelloMessage>(*hello);
  ASSERT_TRUE(sent.pairing_commitment);
  EXPECT_EQ(sent.pairing_commitment->size(), 32u);
  io.restart();
  io.run_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(published.empty());
  clock.advance(kLegacyCodeDelay);
  io.restart();
  io.run_for(std::chrono::milliseconds(20));
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0],
            (PairingOutcome{security::legacy_pairing_code(pair.server_identity->fingerprint,
                                                          pair.client_identity->fingerprint),
                            true}));
  // The wait goes on without a limit; a late Welcome still lets it in.
  clock.advance(std::chrono::seconds(60));
  run_to_end(io, send_message(*pair.server, welcome()));
  io.restart();
  for (int i = 0; i < 400 && client.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
       ++i)
    io.run_for(std::chrono::milliseconds(5));
  auto result = client.get();
  EXPECT_TRUE(result) << result.error().text();
  EXPECT_EQ(published.size(), 1u);
}

// The client's first message as the server reads it.
struct OpeningCase {
  std::string name;
  proto::Message first;
  std::string kind;  // "hello", "data" or "" (closed)
  std::string log;   // a line that must have been written
  bool reported = false;
};
class OpeningTest : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(OpeningTest, TheServerTellsHelloAndDataOpenFromTheRest) {
  velkaro::testing::LogCapture logs;
  asio::io_context io;
  TlsPair pair = make_tls_pair(io);
  std::vector<std::string> reported;
  Report report = [&](const std::string& t) { reported.push_back(t); };
  run_to_end(io, send_message(*pair.client, GetParam().first));
  auto opening = run_to_end(io, read_client_opening(*pair.server, pair.client_address, report));
  ASSERT_TRUE(opening) << opening.error().text();
  std::string kind;
  if (*opening) kind = std::holds_alternative<proto::HelloMessage>(**opening) ? "hello" : "data";
  EXPECT_EQ(kind, GetParam().kind);
  std::string log = GetParam().log;
  if (auto at = log.find("{}"); at != std::string::npos) log.replace(at, 2, pair.client_address);
  EXPECT_TRUE(logs.has(log)) << logs.text();
  EXPECT_EQ(reported.size(), GetParam().reported ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Openings, OpeningTest,
    ::testing::Values(
        OpeningCase{"Hello", proto::Message{alpha_hello()}, "hello",
                    "info Received Hello from: alpha (machine 42, Velkaro 0.9.6)"},
        OpeningCase{"DataOpen", proto::Message{proto::DataOpen{5, proto::DataFetch{7}}}, "data",
                    ""},
        OpeningCase{"Ping", proto::Message{proto::Ping{}}, "",
                    "warning Expected Hello message from {}"},
        OpeningCase{"HelloOfMachine0", proto::Message{make_client_hello(0, "alpha", {})}, "",
                    "warning Refused alpha at {}: it names machine 0", true},
        OpeningCase{"DataOpenOfMachine0", proto::Message{proto::DataOpen{0, proto::DataServe{1}}},
                    "", "warning Refused a data connection from {}: it names machine 0", true}),
    [](const auto& info) { return info.param.name; });

TEST(OpeningTest, AClientThatLeavesOrSendsAnOverlongFrameIsClosedWithoutError) {
  velkaro::testing::LogCapture logs;
  asio::io_context io;
  TlsPair pair = make_tls_pair(io);
  const Bytes too_long{0x00, 0x10, 0x00, 0x01};
  run_to_end(io, [&]() -> asio::awaitable<void> {
    co_await asio::async_write(*pair.client, asio::buffer(too_long), asio::use_awaitable);
  }());
  auto opening = run_to_end(io, read_client_opening(*pair.server, pair.client_address, {}));
  ASSERT_TRUE(opening);
  EXPECT_FALSE(*opening);
  EXPECT_TRUE(logs.has("Invalid handshake frame length from " + pair.client_address + ": 1048577"));
}

TEST(MakeClientHelloTest, AMachineWithoutDisplaysAnnouncesOneMadeUpDisplay) {
  auto hello = make_client_hello(9, "m", {});
  ASSERT_EQ(hello.monitors.size(), 1u);
  EXPECT_EQ(hello.monitors[0],
            (proto::MonitorInfo{core::MonitorId{1}, "Primary", 0, 0, 1920, 1080, 1.0}));
  EXPECT_EQ(hello.app_version, "0.9.6");
  EXPECT_EQ(hello.features, local_features());
  EXPECT_TRUE(make_welcome("s", {}).monitors.empty());
}

TEST(PairingCodeEntryTest, ALegacyCodeCarriesTheWarningTail) {
  EXPECT_EQ(pairing_code_entry("srv", "123 456", false),
            "Pairing with srv: the code is 123 456, and the server shows the same code");
  EXPECT_EQ(pairing_code_entry("srv", "123 456", true),
            "Pairing with srv: the code is 123 456, and the server shows the same code. The "
            "server's release makes it from the keys alone, which does not rule out a machine in "
            "between; update the server before pairing");
}

}  // namespace
}  // namespace velkaro::daemon::network
