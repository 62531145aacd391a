#include "daemon/security/random_number.hpp"

#include <gtest/gtest.h>

#include <set>

namespace velkaro::daemon::security {
namespace {

TEST(RandomNumberTest, ReadsBytesBigEndianAndDrawsDistinctNumbers) {
  const std::array<std::uint8_t, 8> bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xf8};
  EXPECT_EQ(big_endian_u64(bytes), 0x01020304050607f8u);

  std::set<std::uint64_t> drawn;
  for (int i = 0; i < 64; ++i) drawn.insert(random_u64());
  EXPECT_EQ(drawn.size(), 64u);
}

}  // namespace
}  // namespace velkaro::daemon::security
