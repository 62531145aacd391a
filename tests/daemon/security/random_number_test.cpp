#include "daemon/security/random_number.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace velkaro::daemon::security {
namespace {

TEST(RandomNumberTest, ReadsBytesBigEndianAndDrawsDistinctNumbers) {
  const std::array<std::uint8_t, 8> bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xf8};
  EXPECT_EQ(big_endian_u64(bytes), 0x01020304050607f8u);

  std::set<std::uint64_t> drawn;
  for (int i = 0; i < 64; ++i) {
    const auto number = random_u64();
    ASSERT_TRUE(number) << number.error().text();
    drawn.insert(*number);
  }
  EXPECT_EQ(drawn.size(), 64u);
}

bool counting_source(std::span<std::uint8_t> into) {
  std::uint8_t next = 0xa0;
  for (auto& b : into) b = next++;
  return true;
}

// A source that fills its bytes and still reports failure: nothing of them
// may come out as a number.
bool failing_source(std::span<std::uint8_t> into) {
  std::fill(into.begin(), into.end(), std::uint8_t{0x5a});
  return false;
}

TEST(RandomNumberTest, GivesTheSourcesBytesOrTheFailureWithoutWaiting) {
  const auto drawn = random_u64(counting_source);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(*drawn, 0xa0a1a2a3a4a5a6a7u);

  const auto failed = random_u64(failing_source);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "the system's random source failed");
}

}  // namespace
}  // namespace velkaro::daemon::security
