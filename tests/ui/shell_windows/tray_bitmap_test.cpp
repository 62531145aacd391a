// The tray picture as an icon: the DIB's bytes, and the icon the system
// makes of them, read back through GDI.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ui/shell/windows/tray_bitmap.hpp"
#include "ui/tray/tray_glyph.hpp"

namespace velkaro::ui::shell::windows {
namespace {

// The colour bitmap of an icon as 32-bit top-down rows.
std::vector<std::uint8_t> icon_colour_bytes(HICON icon, int side) {
  ICONINFO info{};
  if (!::GetIconInfo(icon, &info)) return {};
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = side;
  bmi.bmiHeader.biHeight = -side;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(side) * side * 4);
  HDC dc = ::CreateCompatibleDC(nullptr);
  const int rows = ::GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(side), bytes.data(), &bmi,
                               DIB_RGB_COLORS);
  ::DeleteDC(dc);
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  if (rows != side) return {};
  return bytes;
}

TEST(TrayBitmapTest, DibPixelsAreBlueGreenRedAlphaInRowOrder) {
  // 2 × 2: the top row red then green, the bottom row blue then half-clear
  // white.
  const TrayPicture picture{2,
                            {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128}};
  const std::vector<std::uint8_t> expected{0,   0, 255, 255, 0,   255, 0,   255,
                                           255, 0, 0,   255, 255, 255, 255, 128};
  EXPECT_EQ(dib_pixels(picture), expected);
}

TEST(TrayBitmapTest, AMalformedPictureMakesNoIcon) {
  const TrayPicture short_bytes{4, std::vector<std::uint8_t>(4 * 4 * 4 - 1)};
  const TrayPicture empty{};
  for (const auto& picture : {short_bytes, empty}) {
    EXPECT_TRUE(dib_pixels(picture).empty());
    EXPECT_FALSE(icon_from_picture(picture).has_value());
  }
}

TEST(TrayBitmapTest, TheIconHoldsTheGlyphsPixelsAndAlpha) {
  for (const std::uint32_t side : {16u, 20u, 64u}) {
    SCOPED_TRACE(side);
    auto glyph = tray::render_tray_glyph(3, side);
    ASSERT_TRUE(glyph.has_value());
    auto icon = icon_from_picture(*glyph);
    ASSERT_TRUE(icon.has_value()) << icon.error().text();
    const auto read = icon_colour_bytes(*icon, static_cast<int>(side));
    ::DestroyIcon(*icon);
    ASSERT_FALSE(read.empty());
    const auto expected = dib_pixels(*glyph);
    EXPECT_EQ(read, expected);
    // The badge's light blue in the lower right, fully opaque.
    const std::size_t at = (std::size_t{side} * 8 / 10 * side + side * 8 / 10) * 4;
    EXPECT_EQ(read[at + 3], 255);
  }
}

}  // namespace
}  // namespace velkaro::ui::shell::windows
