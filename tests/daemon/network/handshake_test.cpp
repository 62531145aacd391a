#include "daemon/network/handshake.hpp"

#include <gtest/gtest.h>

namespace velkaro::daemon::network {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes words(std::initializer_list<std::uint32_t> ws, int magic_at = -1) {
  Bytes out;
  int i = 0;
  for (auto w : ws) {
    if (i++ == magic_at) {
      out.insert(out.end(), {'V', 'L', 'K', 'R'});
      continue;
    }
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
  }
  return out;
}

TEST(HandshakeRecordTest, ClientRecordIsExactlyTheSixteenBytes) {
  EXPECT_EQ(client_handshake_record(),
            (Bytes{0, 0, 0, 0, 7, 0, 0, 0, 'V', 'L', 'K', 'R', 7, 0, 0, 0}));
  EXPECT_EQ(server_handshake_answer(true, 7), words({1, 7, 0, 7, 7}, 2));
  EXPECT_EQ(server_handshake_answer(false, 7), words({1, 0, 0, 7, 7}, 2));
  EXPECT_EQ(legacy_handshake_answer(), words({1, 7}));
}

struct ClientRecordCase {
  std::string name;
  Bytes payload;
  ClientHandshake expected;
};
class ParseClientRecordTest : public ::testing::TestWithParam<ClientRecordCase> {};
TEST_P(ParseClientRecordTest, Parses) {
  EXPECT_EQ(parse_client_handshake(GetParam().payload), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Records, ParseClientRecordTest,
    ::testing::Values(
        ClientRecordCase{"Current", words({0, 7, 0, 7}, 2), client_handshake::Range{7, 7}},
        ClientRecordCase{"Wide", words({0, 9, 0, 3}, 2), client_handshake::Range{3, 9}},
        ClientRecordCase{"OldestAboveNewest", words({0, 6, 0, 8}, 2), client_handshake::Invalid{}},
        ClientRecordCase{"TwoWords", words({0, 5}), client_handshake::Legacy{5}},
        ClientRecordCase{"ElevenBytes", Bytes{0, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3},
                         client_handshake::Legacy{5}},
        ClientRecordCase{"TwelveWithMagic", words({0, 7, 0}, 2), client_handshake::Invalid{}},
        ClientRecordCase{"TwentyWithMagic", words({0, 7, 0, 7, 7}, 2), client_handshake::Invalid{}},
        ClientRecordCase{"SixteenWithoutMagic", words({0, 4, 1, 2}), client_handshake::Legacy{4}},
        ClientRecordCase{"ServerWordZero", words({1, 7, 0, 7}, 2), client_handshake::Invalid{}},
        ClientRecordCase{"Short", Bytes{0, 0, 0, 0, 7}, client_handshake::Invalid{}},
        ClientRecordCase{"Empty", Bytes{}, client_handshake::Invalid{}}),
    [](const auto& info) { return info.param.name; });

struct AnswerCase {
  std::string name;
  Bytes payload;
  ServerHandshake expected;
  std::string client_text;
};
class ParseServerAnswerTest : public ::testing::TestWithParam<AnswerCase> {};
TEST_P(ParseServerAnswerTest, ParsesAndNamesTheMachineToUpdate) {
  const auto parsed = parse_server_handshake(GetParam().payload);
  EXPECT_EQ(parsed, GetParam().expected);
  EXPECT_EQ(client_handshake_failure(parsed), GetParam().client_text);
}
INSTANTIATE_TEST_SUITE_P(
    Answers, ParseServerAnswerTest,
    ::testing::Values(
        AnswerCase{"Accepted", words({1, 7, 0, 7, 7}, 2), server_handshake::Accepted{7}, ""},
        AnswerCase{"AcceptedUnknownGeneration", words({1, 9, 0, 7, 7}, 2),
                   server_handshake::Accepted{9}, ""},
        AnswerCase{"RefusedNewerServer", words({1, 0, 0, 8, 9}, 2), server_handshake::Refused{8, 9},
                   "The server speaks protocol generations 8 to 9 and this machine 7 to 7; update "
                   "this machine"},
        AnswerCase{"RefusedOlderServer", words({1, 0, 0, 5, 6}, 2), server_handshake::Refused{5, 6},
                   "The server speaks protocol generations 5 to 6 and this machine 7 to 7; update "
                   "the server"},
        AnswerCase{"Legacy", words({1, 3}), server_handshake::Legacy{3},
                   "The server runs Velkaro 0.5 or older; update it"},
        AnswerCase{"LongWithoutMagic", words({1, 3, 4}), server_handshake::Legacy{3},
                   "The server runs Velkaro 0.5 or older; update it"},
        AnswerCase{"ClientWord", words({0, 7, 0, 7, 7}, 2), server_handshake::Invalid{},
                   "The server did not answer the handshake"},
        AnswerCase{"Empty", Bytes{}, server_handshake::Invalid{},
                   "The server did not answer the handshake"}),
    [](const auto& info) { return info.param.name; });

TEST(FeatureTest, LooksUpOnlyKnownWordsByExactBytes) {
  EXPECT_EQ(local_features(), (std::vector<std::string>{"answers-ping", "pairing-nonces",
                                                        "held-pointer", "kept-pointer"}));
  EXPECT_TRUE(peer_has_feature("held-pointer", {"x", "held-pointer"}));
  EXPECT_FALSE(peer_has_feature("held-pointer", {"HELD-POINTER"}));
  EXPECT_FALSE(peer_has_feature("held-pointer", {}));
  EXPECT_FALSE(peer_has_feature("flying", {"flying"}));
}

}  // namespace
}  // namespace velkaro::daemon::network
