// The tray glyph against pictures computed apart from the program, and the
// steps on small hand-made pictures.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "runtime/atomic_file.hpp"
#include "ui/tray/tray_glyph.hpp"

namespace velkaro::ui::tray {
namespace {

std::vector<std::uint8_t> pixel(const shell::TrayPicture& p, std::uint32_t x, std::uint32_t y) {
  const auto at = p.rgba.begin() + (std::size_t{y} * p.side + x) * 4;
  return {at, at + 4};
}

TEST(TrayGlyph, MatchesTheGoldens) {
  for (TrayGlyphState state : {1, 3}) {
    for (std::uint32_t side : {64u, 20u, 16u}) {
      SCOPED_TRACE(::testing::Message() << "state " << int{state} << ", side " << side);
      const auto golden =
          runtime::read_file(build_paths::source_dir() + "/tests/fixtures/tray_glyph/state" +
                             std::to_string(state) + "_" + std::to_string(side) + ".rgba");
      ASSERT_TRUE(golden);
      auto glyph = render_tray_glyph(state, side);
      ASSERT_TRUE(glyph) << glyph.error().text();
      EXPECT_EQ(glyph->side, side);
      ASSERT_EQ(glyph->rgba.size(), golden->size());
      EXPECT_TRUE(std::equal(glyph->rgba.begin(), glyph->rgba.end(), golden->begin(),
                             [](std::uint8_t a, char b) { return a == std::uint8_t(b); }));
    }
  }
  auto badge = render_tray_glyph(3, 64);
  ASSERT_TRUE(badge);
  EXPECT_EQ(pixel(*badge, 51, 51), (std::vector<std::uint8_t>{90, 205, 255, 255}));
  EXPECT_EQ(pixel(*badge, 51, 38), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(TrayGlyph, SidesBelowSixteenAndAboveSixtyFour) {
  auto small = render_tray_glyph(2, 8);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->side, 16u);
  auto large = render_tray_glyph(2, 128);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->side, 64u);
}

TEST(TrayGlyph, ShrinkingWeighsColoursByAlpha) {
  // A 4 × 4 picture: one opaque red pixel in each 2 × 2 block, the rest
  // transparent white. Halved, each pixel is pure red at a quarter alpha.
  shell::TrayPicture p{4, std::vector<std::uint8_t>(64)};
  for (std::uint32_t i = 0; i < 16; ++i) {
    const bool red = (i / 4) % 2 == 0 && (i % 4) % 2 == 0;
    const std::uint8_t px[4] = {255, std::uint8_t(red ? 0 : 255), std::uint8_t(red ? 0 : 255),
                                std::uint8_t(red ? 255 : 0)};
    std::copy(px, px + 4, p.rgba.begin() + i * 4);
  }
  const auto half = shrink_glyph(p, 2);
  ASSERT_EQ(half.side, 2u);
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 2; ++x) {
      EXPECT_EQ(pixel(half, x, y), (std::vector<std::uint8_t>{255, 0, 0, 64}));
    }
  }
  // Fully transparent stays (0, 0, 0, 0), whatever its colour.
  shell::TrayPicture clear{
      2, std::vector<std::uint8_t>{9, 9, 9, 0, 9, 9, 9, 0, 9, 9, 9, 0, 9, 9, 9, 0}};
  EXPECT_EQ(pixel(shrink_glyph(clear, 1), 0, 0), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace velkaro::ui::tray
