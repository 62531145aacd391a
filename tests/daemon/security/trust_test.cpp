#include "daemon/security/trust.hpp"

#include <gtest/gtest.h>

namespace velkaro::daemon::security {
namespace {

TEST(PeerIdTest, IsSixteenZeroPaddedLowerCaseDigits) {
  EXPECT_EQ(peer_id_for(1), "peer-0000000000000001");
  EXPECT_EQ(peer_id_for(0xffffffffffffffffULL), "peer-ffffffffffffffff");
  EXPECT_EQ(peer_id_for(0xABCULL), "peer-0000000000000abc");
}

struct ClientTrustCase {
  std::string name;
  std::map<std::string, std::string> trusted;
  bool auto_accept;
  ClientTrust expected;
};
class ClientTrustTest : public ::testing::TestWithParam<ClientTrustCase> {};

TEST_P(ClientTrustTest, DecidesFromThePinnedKey) {
  const auto& c = GetParam();
  EXPECT_EQ(decide_client_trust(c.trusted, "peer-0000000000000001", "aa", c.auto_accept),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientTrustTest,
    ::testing::Values(
        ClientTrustCase{
            "PinnedSameKey", {{"peer-0000000000000001", "aa"}}, false, ClientTrust::kTrusted},
        ClientTrustCase{"PinnedSameKeyAutoAccept",
                        {{"peer-0000000000000001", "aa"}},
                        true,
                        ClientTrust::kTrusted},
        ClientTrustCase{
            "NewClient", {{"peer-0000000000000002", "aa"}}, false, ClientTrust::kAskUser},
        ClientTrustCase{"NewClientAutoAccept", {}, true, ClientTrust::kAcceptedAutomatically},
        ClientTrustCase{"KeyChanged",
                        {{"peer-0000000000000001", "bb"}},
                        false,
                        ClientTrust::kAskUserKeyChanged},
        // A changed key is put to the user even with automatic acceptance on.
        ClientTrustCase{"KeyChangedAutoAccept",
                        {{"peer-0000000000000001", "bb"}},
                        true,
                        ClientTrust::kAskUserKeyChanged},
        ClientTrustCase{"PrefixOfPinnedKey",
                        {{"peer-0000000000000001", "aab"}},
                        false,
                        ClientTrust::kAskUserKeyChanged}),
    [](const auto& info) { return info.param.name; });

TEST(ServerKeyTest, ComparesWithThePinUnderTheHostText) {
  const std::map<std::string, std::string> known{{"server.lan", "aa"}};
  EXPECT_EQ(check_server_key(known, "server.lan", "aa"), ServerKeyCheck::kKnown);
  EXPECT_EQ(check_server_key(known, "server.lan", "bb"), ServerKeyCheck::kChanged);
  EXPECT_EQ(check_server_key(known, "Server.lan", "bb"), ServerKeyCheck::kFirstContact);
  EXPECT_EQ(ServerKeyChanged{}.error().text(), "the server presents a different key than before");
  EXPECT_EQ(server_key_changed_entry("h"),
            "The server at h presents a different key than before. This machine does not connect "
            "to it until its new key is trusted.");
}

}  // namespace
}  // namespace velkaro::daemon::security
