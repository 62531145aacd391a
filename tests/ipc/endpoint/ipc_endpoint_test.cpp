// The control endpoint: its token file, the bind that must come first, and
// who may connect.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>

#include "endpoint_fixture.hpp"
#include "ipc/server/ipc_token.hpp"
#include "runtime/atomic_file.hpp"

namespace velkaro::ipc::server {
namespace {

TEST(IpcTokenTest, IsSixtyFourLowerCaseHexDigitsAndNewEachTime) {
  auto first = make_ipc_token();
  auto second = make_ipc_token();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 64u);
  EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos) << *first;
  EXPECT_NE(*first, *second);
}

struct MatchCase {
  std::string name;
  std::string presented;
  bool matches;
};

class TokenMatchTest : public ::testing::TestWithParam<MatchCase> {};

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST_P(TokenMatchTest, OnlyTheSameSixtyFourCharactersMatch) {
  EXPECT_EQ(ipc_token_matches(GetParam().presented, kToken), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, TokenMatchTest,
    ::testing::Values(MatchCase{"Same", kToken, true},
                      MatchCase{"OneShort", kToken.substr(0, 63), false},
                      MatchCase{"OneLonger", kToken + "0", false},
                      MatchCase{"LastDiffers", kToken.substr(0, 63) + "e", false},
                      MatchCase{"FirstDiffers", "1" + kToken.substr(1), false},
                      MatchCase{"UpperCase",
                                "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF",
                                false},
                      MatchCase{"Empty", "", false}),
    [](const auto& info) { return info.param.name; });

struct PeerCase {
  std::string name;
  std::string address;
  bool local;
};

class LocalPeerTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(LocalPeerTest, OnlyLoopbackPeersAreLocal) {
  EXPECT_EQ(is_local_peer(asio::ip::make_address(GetParam().address)), GetParam().local);
}

INSTANTIATE_TEST_SUITE_P(Peers, LocalPeerTest,
                         ::testing::Values(PeerCase{"Loopback", "127.0.0.1", true},
                                           PeerCase{"OtherLoopback", "127.0.0.2", true},
                                           PeerCase{"EndOfLoopbackRange", "127.255.255.254", true},
                                           PeerCase{"Ipv6Loopback", "::1", true},
                                           PeerCase{"PrivateAddress", "192.168.1.20", false},
                                           PeerCase{"Unspecified", "0.0.0.0", false},
                                           PeerCase{"MappedLoopback", "::ffff:127.0.0.1", false},
                                           PeerCase{"LinkLocalV6", "fe80::1", false}),
                         [](const auto& info) { return info.param.name; });

TEST(EndpointTextTest, BracketsIpv6) {
  EXPECT_EQ(endpoint_text({asio::ip::make_address("127.0.0.1"), 24901}), "127.0.0.1:24901");
  EXPECT_EQ(endpoint_text({asio::ip::make_address("::1"), 5}), "[::1]:5");
}

class EndpointBindTest : public ::testing::Test {
 protected:
  velkaro::testing::TempDir dir_;
  runtime::Runtime rt_{1};
  std::filesystem::path token_path_ = dir_.path() / "velkaro" / "ipc.token";

  Result<BoundIpcEndpoint> bind(const std::string& address) {
    IpcEndpointOptions options;
    options.address = address;
    options.token_path = token_path_;
    return *rt_.block_on(bind_for_test(options));
  }
};

TEST_F(EndpointBindTest, WritesTheTokenOwnerOnlyWithoutALineEnd) {
  auto bound = bind("127.0.0.1:0");
  ASSERT_TRUE(bound) << bound.error().text();
  auto text = runtime::read_file(token_path_);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, *bound->token);
  EXPECT_EQ(text->size(), 64u);
  EXPECT_EQ(text->find_first_not_of("0123456789abcdef"), std::string::npos);
#ifndef _WIN32
  // (On Windows owner-only is a DACL, which the atomic file tests check.)
  struct stat st {};
  ASSERT_EQ(::stat(token_path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
  // Nothing else is left in the folder (no temporary file).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(token_path_.parent_path()),
                          std::filesystem::directory_iterator()),
            1);

  auto again = bind("127.0.0.1:0");
  ASSERT_TRUE(again);
  EXPECT_NE(*again->token, *bound->token);
  EXPECT_EQ(*runtime::read_file(token_path_), *again->token);
}

TEST_F(EndpointBindTest, APortInUseFailsAndLeavesTheTokenFileAlone) {
  asio::io_context io;
  asio::ip::tcp::acceptor holder(io, {asio::ip::make_address("127.0.0.1"), 0});
  const auto port = holder.local_endpoint().port();
  ASSERT_TRUE(runtime::write_file_atomically(token_path_, "old", runtime::FileAccess::kOwnerOnly));
  auto bound = bind("127.0.0.1:" + std::to_string(port));
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().text(), std::error_code(asio::error::address_in_use).message());
  EXPECT_EQ(*runtime::read_file(token_path_), "old");
}

TEST_F(EndpointBindTest, AnAddressThatDoesNotResolveFails) {
  auto bound = bind("no-colon-here");
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().text(), "could not resolve to any address");
  EXPECT_FALSE(std::filesystem::exists(token_path_));
}

TEST_F(EndpointFixture, ALoopbackPeerIsServedAndLogged) {
  start();
  velkaro::testing::LineClient client(port_, "127.0.0.1");
  client.write_line(auth_line(token_));
  client.write_line(request_line("ping"));
  EXPECT_EQ(client.next(), R"({"kind":"response","type":"pong"})");
  EXPECT_TRUE(log_.has("debug New IPC client connected from 127.0.0.1:"));
}

}  // namespace
}  // namespace velkaro::ipc::server
