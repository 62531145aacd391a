// PNG decoding into the clipboard's RGBA pixels for each kind of PNG that
// other programs write, and the encoder's output read back.

#include "core/platform/png_codec.hpp"

#include <gtest/gtest.h>
#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

namespace velkaro::core::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes a PNG of the given kind from rows already in the PNG's own sample
// layout (the encoder takes 16-bit samples in host order), so that the fixtures are real files
// of each colour type rather than something our encoder chose.
Bytes fixture(std::uint32_t w, std::uint32_t h, std::uint8_t colour_type, std::uint8_t depth,
              const Bytes& rows, const spng_plte* plte = nullptr, const spng_trns* trns = nullptr) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = w;
  ihdr.height = h;
  ihdr.bit_depth = depth;
  ihdr.color_type = colour_type;
  EXPECT_EQ(spng_set_ihdr(ctx, &ihdr), 0);
  if (plte) {
    EXPECT_EQ(spng_set_plte(ctx, const_cast<spng_plte*>(plte)), 0);
  }
  if (trns) {
    EXPECT_EQ(spng_set_trns(ctx, const_cast<spng_trns*>(trns)), 0);
  }
  EXPECT_EQ(spng_encode_image(ctx, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
            0);
  std::size_t length = 0;
  int error = 0;
  auto* buffer = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &length, &error));
  Bytes out(buffer, buffer + length);
  std::free(buffer);
  spng_ctx_free(ctx);
  return out;
}

// A PNG that is only a signature and an IHDR chunk with a correct CRC: the
// header of an image too big to hold.
Bytes header_only(std::uint32_t w, std::uint32_t h) {
  Bytes chunk = {'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<std::uint8_t>(v >> s));
  chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::uint8_t b : chunk) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc ^= 0xFFFFFFFF;
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  png.insert(png.end(), chunk.begin(), chunk.end());
  for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<std::uint8_t>(crc >> s));
  return png;
}

TEST(PngCodec, EachColourTypeBecomesRgba) {
  spng_plte plte{};
  plte.n_entries = 2;
  plte.entries[0] = {200, 100, 50, 0};
  plte.entries[1] = {1, 2, 3, 0};
  spng_trns palette_alpha{};
  palette_alpha.n_type3_entries = 1;
  palette_alpha.type3_alpha[0] = 0x40;  // entry 1 has no alpha given: opaque
  spng_trns grey_key{};
  grey_key.gray = 7;

  struct Case {
    const char* what;
    Bytes png;
    Bytes rgba;
  };
  const std::vector<Case> cases = {
      {"16-bit RGB keeps the high bytes",
       fixture(2, 1, SPNG_COLOR_TYPE_TRUECOLOR, 16,
               {0xCD, 0xAB, 0x34, 0x12, 0xFF, 0xFF, 1, 0, 3, 2, 5, 4}),
       {0xAB, 0x12, 0xFF, 255, 0, 2, 4, 255}},
      {"palette with tRNS",
       fixture(2, 1, SPNG_COLOR_TYPE_INDEXED, 8, {0, 1}, &plte, &palette_alpha),
       {200, 100, 50, 0x40, 1, 2, 3, 255}},
      {"2-bit palette",
       fixture(3, 1, SPNG_COLOR_TYPE_INDEXED, 2, {0b01'00'01'00}, &plte),
       {1, 2, 3, 255, 200, 100, 50, 255, 1, 2, 3, 255}},
      {"8-bit grey",
       fixture(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, {9, 250}),
       {9, 9, 9, 255, 250, 250, 250, 255}},
      {"1-bit grey, two rows",
       fixture(2, 2, SPNG_COLOR_TYPE_GRAYSCALE, 1, {0b1000'0000, 0b0100'0000}),
       {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey with a transparent level",
       fixture(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, {7, 8}, nullptr, &grey_key),
       {7, 7, 7, 0, 8, 8, 8, 255}},
      {"grey with alpha", fixture(1, 1, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, {5, 6}), {5, 5, 5, 6}},
      {"RGBA unchanged",
       fixture(1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, {1, 2, 3, 4}),
       {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    const std::uint32_t w = c.png[19], h = c.png[23];  // from the IHDR
    auto image = decode_png_rgba(c.png, w, h);
    ASSERT_TRUE(image) << c.what << ": " << image.error().text();
    EXPECT_EQ(image->pixels, c.rgba) << c.what;
    EXPECT_EQ(decode_png_image(c.png)->pixels, c.rgba) << c.what;
  }
}

TEST(PngCodec, SizeOtherThanAnnouncedIsRefused) {
  const auto png = fixture(3, 2, SPNG_COLOR_TYPE_GRAYSCALE, 8, Bytes(6, 0));
  for (auto [w, h] : {std::pair{2u, 3u}, {3u, 1u}, {4u, 2u}}) {
    auto image = decode_png_rgba(png, w, h);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().text(),
              "clipboard image is not " + std::to_string(w) + "x" + std::to_string(h));
  }
}

TEST(PngCodec, OverThePixelLimitFailsBeforeDecoding) {
  // 2^28 + 1 pixels, announced by a peer or declared in the file itself.
  const auto png = header_only(16385, 16385);
  const std::vector<Result<DecodedImage>> results = {
      decode_png_rgba(png, (1u << 28) + 1, 1),
      decode_png_rgba(png, 16385, 16385),
      decode_png_image(png),
      decode_png_image(header_only((1u << 28) + 1, 1)),
  };
  for (const auto& r : results) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "clipboard image is too large");
  }
  // Exactly at the limit the header passes, and decoding fails for want of
  // rows (which are decoded one at a time, so the claim costs no gigabyte).
  auto at_limit = decode_png_image(header_only(1u << 14, 1u << 14));
  ASSERT_FALSE(at_limit);
  EXPECT_TRUE(at_limit.error().text().starts_with("PNG: ")) << at_limit.error().text();
}

TEST(PngCodec, PixelLimitIsInclusiveAndProductsDoNotWrap) {
  const std::vector<std::tuple<std::uint64_t, std::uint64_t, bool>> cases = {
      {1u << 14, 1u << 14, true},
      {std::uint64_t{1} << 28, 1, true},
      {16385, 16384, false},
      {(std::uint64_t{1} << 28) + 1, 1, false},
      {std::uint64_t{1} << 32, std::uint64_t{1} << 32, false},  // 2^64 wraps to 0
      {0xFFFFFFFF, 0xFFFFFFFF, false},
      {0, 0xFFFFFFFF, true},
  };
  for (const auto& [w, h, fits] : cases)
    EXPECT_EQ(check_image_size(w, h).has_value(), fits) << w << "x" << h;
}

TEST(PngCodec, BrokenFilesGiveTheDecodersText) {
  auto png = fixture(2, 2, SPNG_COLOR_TYPE_TRUECOLOR, 8, Bytes(12, 77));
  const std::vector<Bytes> broken = {
      {},
      Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 2)),
      Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& b : broken) {
    auto image = decode_png_image(b);
    ASSERT_FALSE(image);
    EXPECT_TRUE(image.error().text().starts_with("PNG: ")) << image.error().text();
  }
}

TEST(PngCodec, EncodedPixelsDecodeToThemselvesAndAlwaysToTheSameBytes) {
  DecodedImage image{3, 2, {}};
  for (int i = 0; i < 24; ++i) image.pixels.push_back(static_cast<std::uint8_t>(i * 11));
  auto first = encode_png_rgba(image);
  auto second = encode_png_rgba(image);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ((*first)[25], SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
  EXPECT_EQ((*first)[24], 8);
  EXPECT_EQ(decode_png_rgba(*first, 3, 2)->pixels, image.pixels);

  image.pixels.pop_back();
  EXPECT_FALSE(encode_png_rgba(image));
}

}  // namespace
}  // namespace velkaro::core::platform
