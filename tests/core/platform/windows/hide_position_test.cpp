#include "core/platform/windows/hide_position.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace velkaro::core::platform::windows {
namespace {

TEST(HidePositionTest, PacksNegativeAndExtremePointsIntoOneWordAndBack) {
  for (const Point p : {Point{0, 0}, Point{-1, 5}, Point{1920, -1080},
                        Point{std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max()}}) {
    EXPECT_EQ(unpack_hide_position(pack_hide_position(p)), p) << p.x << "," << p.y;
  }
  EXPECT_EQ(pack_hide_position({1, 2}), 0x0000'0001'0000'0002ULL);
}

struct SquareCase {
  std::string name;
  Point cursor;
  bool outside;
};

class HideSquare : public ::testing::TestWithParam<SquareCase> {};

TEST_P(HideSquare, TheWindowMovesOnlyWhenTheCursorLeavesItsSquare) {
  EXPECT_EQ(outside_hide_square(GetParam().cursor, {100, 100}), GetParam().outside);
}

INSTANTIATE_TEST_SUITE_P(Cases, HideSquare,
                         ::testing::Values(SquareCase{"AtTheCentre", {100, 100}, false},
                                           SquareCase{"FifteenRight", {115, 100}, false},
                                           SquareCase{"SixteenRight", {116, 100}, true},
                                           SquareCase{"SixteenLeft", {84, 100}, false},
                                           SquareCase{"SeventeenLeft", {83, 100}, true},
                                           SquareCase{"SixteenDown", {100, 116}, true},
                                           SquareCase{"FifteenUp", {100, 85}, false}),
                         [](const auto& info) { return info.param.name; });

TEST(HideSquareTest, NearTheEndsOfTheRangeNothingWraps) {
  const Point edge{std::numeric_limits<std::int32_t>::max(), 0};
  EXPECT_FALSE(outside_hide_square(edge, edge));
  EXPECT_TRUE(outside_hide_square({std::numeric_limits<std::int32_t>::min(), 0}, edge));
}

}  // namespace
}  // namespace velkaro::core::platform::windows
