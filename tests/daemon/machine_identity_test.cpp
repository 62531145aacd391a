#include "daemon/machine_identity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

namespace velkaro::daemon {
namespace {

bool zeros(std::span<std::uint8_t> into) {
  std::ranges::fill(into, std::uint8_t{0});
  return true;
}

bool broken(std::span<std::uint8_t>) { return false; }

// Zeros on the first draw, then the bytes 1..8.
int draws = 0;
bool zero_then_counting(std::span<std::uint8_t> into) {
  std::uint8_t next = draws++ == 0 ? 0 : 1;
  for (auto& b : into) b = next == 0 ? 0 : next++;
  return true;
}

TEST(MachineIdentityTest, ARandomIdIsNeverZeroAndABrokenSourceIsAnError) {
  draws = 0;
  const auto redrawn = random_machine_id(zero_then_counting);
  ASSERT_TRUE(redrawn) << redrawn.error().text();
  EXPECT_EQ(*redrawn, 0x0102030405060708u);
  EXPECT_EQ(draws, 2);

  struct Case {
    security::RandomSource source;
    const char* error;
  };
  for (const auto& c : {Case{zeros, "the system's random source gave only zeros"},
                        Case{broken, "the system's random source failed"}}) {
    const auto id = random_machine_id(c.source);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().text(), c.error);
  }

  const auto system = random_machine_id();
  ASSERT_TRUE(system) << system.error().text();
  EXPECT_NE(*system, 0u);
}

}  // namespace
}  // namespace velkaro::daemon
