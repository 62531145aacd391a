// Bitmaps as other programs put them on the Windows clipboard, read into
// RGBA, and the CF_DIBV5 block that this program puts there.

#include "core/platform/dib.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velkaro::core::platform {
namespace {

struct Dib {
  std::vector<std::uint8_t> bytes;

  Dib& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Dib& u16(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
  }
  Dib& raw(std::initializer_list<std::uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  // A BITMAPINFOHEADER; `size` above 40 is padded with zeros.
  static Dib info(std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t compression,
                  std::uint32_t size = 40) {
    Dib d;
    d.u32(size).u32(static_cast<std::uint32_t>(w)).u32(static_cast<std::uint32_t>(h));
    d.u16(1).u16(bits).u32(compression).u32(0).u32(0).u32(0).u32(0).u32(0);
    d.bytes.resize(size, 0);
    return d;
  }
};

using Pixels = std::vector<std::uint8_t>;

TEST(Dib, TwentyFourBitBottomUpWithRowPadding) {
  // 2×2, rows of 6 bytes padded to 8; the bottom row comes first.
  auto d = Dib::info(2, 2, 24, 0);
  d.raw({0, 0, 255, 0, 255, 0, 0, 0});      // bottom: red, green
  d.raw({255, 0, 0, 255, 255, 255, 0, 0});  // top: blue, white
  const auto image = read_dib(d.bytes);
  ASSERT_TRUE(image && *image);
  EXPECT_EQ((*image)->width, 2u);
  EXPECT_EQ((*image)->height, 2u);
  EXPECT_EQ((*image)->pixels,
            (Pixels{0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255}));
}

TEST(Dib, ThirtyTwoBitTopDownBitfields) {
  const Pixels top_down_rgba{10, 20, 30, 40, 50, 60, 70, 80};
  // Masks after a 40-byte header, here in an unusual order (red low).
  auto info = Dib::info(1, -2, 32, 3);
  info.u32(0x000000FF).u32(0x0000FF00).u32(0x00FF0000);
  info.raw({10, 20, 30, 0, 50, 60, 70, 0});
  auto v5 = Dib::info(1, -2, 32, 3, 124);
  const std::uint32_t masks[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b)
      v5.bytes[40 + 4 * i + b] = static_cast<std::uint8_t>(masks[i] >> (8 * b));
  v5.raw({30, 20, 10, 40, 70, 60, 50, 80});

  auto from_info = read_dib(info.bytes);
  ASSERT_TRUE(from_info && *from_info);
  EXPECT_EQ((*from_info)->pixels, (Pixels{10, 20, 30, 255, 50, 60, 70, 255}));  // no alpha mask
  auto from_v5 = read_dib(v5.bytes);
  ASSERT_TRUE(from_v5 && *from_v5);
  EXPECT_EQ((*from_v5)->pixels, top_down_rgba);
}

TEST(Dib, ThirtyTwoBitWithAlphaZeroEverywhereIsOpaque) {
  auto zero = Dib::info(2, 1, 32, 0);
  zero.raw({1, 2, 3, 0, 4, 5, 6, 0});
  auto some = Dib::info(2, 1, 32, 0);
  some.raw({1, 2, 3, 0, 4, 5, 6, 9});
  EXPECT_EQ(read_dib(zero.bytes)->value().pixels, (Pixels{3, 2, 1, 255, 6, 5, 4, 255}));
  EXPECT_EQ(read_dib(some.bytes)->value().pixels, (Pixels{3, 2, 1, 0, 6, 5, 4, 9}));
}

TEST(Dib, BlocksThatAreNotWhatTheyClaimAreAbsent) {
  auto short_pixels = Dib::info(4, 4, 32, 0);
  short_pixels.bytes.resize(40 + 4 * 4 * 4 - 1);
  auto huge_rows = Dib::info(1, 1000, 24, 0);
  huge_rows.raw({1, 2, 3, 0});
  auto palette_past_end = Dib::info(1, 1, 24, 0);
  palette_past_end.bytes[32] = 0xFF;  // biClrUsed
  palette_past_end.raw({1, 2, 3, 0});
  auto gapped_mask = Dib::info(1, 1, 32, 3);
  gapped_mask.u32(0x00F0F000).u32(0x0000000F).u32(0x000F0000).raw({1, 2, 3, 4});
  auto sixteen = Dib::info(1, 1, 16, 0);
  sixteen.raw({1, 2, 3, 4});
  auto header_past_end = Dib::info(1, 1, 24, 0);
  header_past_end.bytes[0] = 200;
  auto masks_missing = Dib::info(1, 1, 32, 3);

  const std::vector<std::pair<const char*, Dib>> cases = {
      {"fewer pixel bytes than the header announces", short_pixels},
      {"rows far beyond the block", huge_rows},
      {"a palette beyond the block", palette_past_end},
      {"a mask with a gap", gapped_mask},
      {"16 bits a pixel", sixteen},
      {"a header larger than the block", header_past_end},
      {"bitfields without their masks", masks_missing},
      {"zero width", Dib::info(0, 1, 24, 0)},
      {"no header", Dib{{1, 2, 3}}},
  };
  for (const auto& [what, dib] : cases) {
    auto image = read_dib(dib.bytes);
    ASSERT_TRUE(image) << what;
    EXPECT_FALSE(image->has_value()) << what;
  }
}

TEST(Dib, MorePixelsThanTheLimitFailBeforeAllocating) {
  // 16385 × 16385 is just over 2^28 pixels; the block holds none of them.
  for (std::int32_t h : {16385, -16385}) {
    auto d = Dib::info(16385, h, 32, 0);
    auto image = read_dib(d.bytes);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().text(), "clipboard image is too large");
  }
}

TEST(Dib, DibV5OfTwoByTwo) {
  const DecodedImage image{2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  const auto block = build_dibv5(image);
  ASSERT_EQ(block.size(), 124u + 16u);
  auto u32 = [&](std::size_t at) {
    return block[at] | block[at + 1] << 8 | block[at + 2] << 16 |
           std::uint32_t{block[at + 3]} << 24;
  };
  EXPECT_EQ(u32(0), 124u);
  EXPECT_EQ(u32(4), 2u);
  EXPECT_EQ(u32(8), 2u);               // positive: bottom-up
  EXPECT_EQ(u32(12), 1u | 32u << 16);  // planes, bits
  EXPECT_EQ(u32(16), 3u);              // BI_BITFIELDS
  EXPECT_EQ(u32(20), 16u);             // image size
  EXPECT_EQ(u32(40), 0x00FF0000u);
  EXPECT_EQ(u32(44), 0x0000FF00u);
  EXPECT_EQ(u32(48), 0x000000FFu);
  EXPECT_EQ(u32(52), 0xFF000000u);
  EXPECT_EQ(u32(56), 0x73524742u);  // "sRGB"
  EXPECT_EQ(u32(108), 4u);          // LCS_GM_IMAGES
  for (std::size_t at : {24u, 28u, 32u, 36u, 60u, 96u, 112u, 116u, 120u})
    EXPECT_EQ(u32(at), 0u) << at;
  // The bottom row first, each pixel as blue, green, red, alpha.
  EXPECT_EQ(Pixels(block.begin() + 124, block.end()),
            (Pixels{11, 10, 9, 12, 15, 14, 13, 16, 3, 2, 1, 4, 7, 6, 5, 8}));
  EXPECT_EQ(read_dib(block)->value(), image);
}

}  // namespace
}  // namespace velkaro::core::platform
