#include "daemon/security/pairing_code.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velkaro::daemon::security {
namespace {

const std::string kClientFp(64, 'a');
const std::string kServerFp = std::string(63, 'b') + "c";

struct DigestCase {
  std::string name;
  std::vector<std::uint8_t> first_bytes;
  std::string code;
};
class CodeFromDigestTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(CodeFromDigestTest, TakesTheFirstFourBytesModuloAMillion) {
  std::vector<std::uint8_t> digest = GetParam().first_bytes;
  digest.resize(32, 0x5a);
  EXPECT_EQ(code_from_digest(digest), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Digests, CodeFromDigestTest,
                         ::testing::Values(DigestCase{"Mixed", {0x00, 0x0A, 0x7A, 0x65}, "686 693"},
                                           DigestCase{"Zero", {0, 0, 0, 0}, "000 000"},
                                           DigestCase{
                                               "Largest", {0xFF, 0xFF, 0xFF, 0xFF}, "967 295"},
                                           DigestCase{"Small", {0, 0, 0, 0x2A}, "000 042"}),
                         [](const auto& info) { return info.param.name; });

TEST(PairingCodeTest, BothEndsOfAnExchangeComputeTheSameCode) {
  // The client draws its value and commits; the server draws its own; the
  // client reveals; each side then computes the code on its own.
  auto client_nonce = new_pairing_nonce();
  auto server_nonce = new_pairing_nonce();
  ASSERT_TRUE(client_nonce && server_nonce);
  const Digest commitment = pairing_commitment(*client_nonce);

  ASSERT_TRUE(reveal_matches(*client_nonce, commitment));
  const std::string on_client = pairing_code(kClientFp, kServerFp, *client_nonce, *server_nonce);
  const std::string on_server = pairing_code(kClientFp, kServerFp, *client_nonce, *server_nonce);
  EXPECT_EQ(on_client, on_server);
  ASSERT_EQ(on_client.size(), 7u);
  EXPECT_EQ(on_client[3], ' ');

  EXPECT_NE(pairing_code(kClientFp, kServerFp, *server_nonce, *client_nonce), on_client);
  EXPECT_NE(pairing_code(kServerFp, kClientFp, *client_nonce, *server_nonce), on_client);
  EXPECT_NE(*client_nonce, *server_nonce);
}

TEST(PairingCodeTest, ATamperedRevealDoesNotMatchTheCommitment) {
  auto nonce = new_pairing_nonce();
  ASSERT_TRUE(nonce);
  const Digest commitment = pairing_commitment(*nonce);
  PairingNonce changed = *nonce;
  changed[31] ^= 1;
  EXPECT_FALSE(reveal_matches(changed, commitment));
  EXPECT_FALSE(reveal_matches(std::span(nonce->data(), 31), commitment));
  std::vector<std::uint8_t> longer(nonce->begin(), nonce->end());
  longer.push_back(0);
  EXPECT_FALSE(reveal_matches(longer, commitment));
}

TEST(PairingCodeTest, TheLegacyCodeIsTheSameFromBothSides) {
  EXPECT_EQ(legacy_pairing_code(kClientFp, kServerFp), legacy_pairing_code(kServerFp, kClientFp));
  EXPECT_EQ(legacy_pairing_code("ab", "abc"), legacy_pairing_code("abc", "ab"));
  EXPECT_NE(legacy_pairing_code(kClientFp, kServerFp), legacy_pairing_code(kClientFp, kClientFp));
}

class PairingBreakOffsTest : public ::testing::Test {
 protected:
  runtime::ManualClock clock_;
  PairingBreakOffs breakoffs_{clock_};
};

TEST_F(PairingBreakOffsTest, ThreeBreakOffsInAMinutePauseUntilTheFirstIsAMinuteOld) {
  EXPECT_FALSE(breakoffs_.paused());
  EXPECT_FALSE(breakoffs_.record());
  clock_.advance(std::chrono::seconds(10));
  EXPECT_FALSE(breakoffs_.record());
  clock_.advance(std::chrono::seconds(10));
  EXPECT_TRUE(breakoffs_.record()) << "the third break-off begins the pause";
  EXPECT_TRUE(breakoffs_.paused());
  EXPECT_FALSE(breakoffs_.record()) << "the pause is announced once";

  // 59.9 s after the first: still paused (whole seconds).
  clock_.advance(std::chrono::milliseconds(39'900));
  EXPECT_TRUE(breakoffs_.paused());
  clock_.advance(std::chrono::milliseconds(100));
  EXPECT_TRUE(breakoffs_.paused()) << "three entries remain after the first is dropped";
  clock_.advance(std::chrono::seconds(30));
  EXPECT_FALSE(breakoffs_.paused());
  EXPECT_EQ(breakoffs_.size(), 0u);
}

TEST_F(PairingBreakOffsTest, BreakOffsSpreadOverMoreThanAMinuteNeverPause) {
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(breakoffs_.record());
    clock_.advance(std::chrono::seconds(31));
  }
  EXPECT_FALSE(breakoffs_.paused());
}

}  // namespace
}  // namespace velkaro::daemon::security
