#include "core/platform/dib.hpp"

#include <bit>
#include <limits>

#include "core/platform/byte_order.hpp"

namespace velkaro::core::platform {
namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kLcsSrgb = 0x73524742;  // "sRGB"
constexpr std::uint32_t kLcsGmImages = 4;

// One colour channel under its mask, scaled to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  static std::optional<Channel> of(std::uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (mask == 0) return c;
    c.shift = std::countr_zero(mask);
    c.bits = std::popcount(mask);
    // The bits of a mask must be side by side.
    if ((mask >> c.shift) != (std::uint32_t{0xFFFFFFFF} >> (32 - c.bits))) return std::nullopt;
    return c;
  }

  std::uint8_t take(std::uint32_t pixel) const {
    if (mask == 0) return 0;
    const std::uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
    const std::uint32_t max = (std::uint32_t{1} << bits) - 1;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

}  // namespace

Result<std::optional<DecodedImage>> read_dib(std::span<const std::uint8_t> block) {
  const std::optional<DecodedImage> absent;
  if (block.size() < 40) return absent;
  const std::uint8_t* h = block.data();
  const std::uint32_t header_size = get_u32le(h);
  const auto width = static_cast<std::int32_t>(get_u32le(h + 4));
  const auto height = static_cast<std::int32_t>(get_u32le(h + 8));
  const std::uint16_t planes = get_u16le(h + 12);
  const std::uint16_t bit_count = get_u16le(h + 14);
  const std::uint32_t compression = get_u32le(h + 16);
  const std::uint32_t colours_used = get_u32le(h + 32);
  if (header_size < 40 || header_size > block.size()) return absent;
  if (planes != 1 || width <= 0 || height == 0 ||
      height == std::numeric_limits<std::int32_t>::min())
    return absent;
  if (bit_count != 24 && bit_count != 32) return absent;
  if (compression != kBiRgb && !(compression == kBiBitfields && bit_count == 32)) return absent;

  const bool top_down = height < 0;
  const std::uint64_t w = static_cast<std::uint64_t>(width);
  const std::uint64_t rows = top_down ? static_cast<std::uint64_t>(-std::int64_t{height})
                                      : static_cast<std::uint64_t>(height);
  if (auto ok = check_image_size(w, rows); !ok) return fail(std::move(ok).error());

  // Masks: inside a header of 52 bytes or more, else three words after a
  // 40-byte one. Without them, 32 bits mean blue, green, red and a byte
  // that programs use as alpha.
  std::uint64_t pixels_at = header_size;
  std::uint32_t red = 0x00FF0000, green = 0x0000FF00, blue = 0x000000FF, alpha = 0xFF000000;
  if (compression == kBiBitfields) {
    const std::uint8_t* m = h + 40;
    if (header_size == 40) {
      if (block.size() < 52) return absent;
      pixels_at += 12;
      alpha = 0;
    } else if (header_size < 52) {
      return absent;
    } else {
      alpha = header_size >= 56 ? get_u32le(h + 52) : 0;
    }
    red = get_u32le(m);
    green = get_u32le(m + 4);
    blue = get_u32le(m + 8);
  }
  pixels_at += std::uint64_t{colours_used} * 4;  // a palette that 24 and 32 bits do not use
  const auto r = Channel::of(red), g = Channel::of(green), b = Channel::of(blue),
             a = Channel::of(alpha);
  if (!r || !g || !b || !a || red == 0 || green == 0 || blue == 0) return absent;

  const std::uint64_t stride = (w * bit_count + 31) / 32 * 4;
  if (pixels_at > block.size() || (block.size() - pixels_at) / stride < rows) return absent;

  DecodedImage image;
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(rows);
  image.pixels.resize(w * rows * 4);
  bool any_alpha = false;
  for (std::uint64_t y = 0; y < rows; ++y) {
    const std::uint64_t source_row = top_down ? y : rows - 1 - y;
    const std::uint8_t* src = block.data() + pixels_at + source_row * stride;
    std::uint8_t* dst = image.pixels.data() + y * w * 4;
    for (std::uint64_t x = 0; x < w; ++x, dst += 4) {
      if (bit_count == 24) {
        const std::uint8_t* p = src + x * 3;
        dst[0] = p[2];
        dst[1] = p[1];
        dst[2] = p[0];
        dst[3] = 255;
        continue;
      }
      const std::uint32_t pixel = get_u32le(src + x * 4);
      dst[0] = r->take(pixel);
      dst[1] = g->take(pixel);
      dst[2] = b->take(pixel);
      dst[3] = alpha == 0 ? 255 : a->take(pixel);
      any_alpha = any_alpha || dst[3] != 0;
    }
  }
  // Alpha 0 everywhere: a program that does not know alpha wrote the image,
  // which as read would be invisible.
  if (bit_count == 32 && !any_alpha)
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  return image;
}

std::vector<std::uint8_t> build_dibv5(const DecodedImage& image) {
  const std::size_t row = image.width == 0 ? 4 : std::size_t{image.width} * 4;
  const std::size_t rows = image.pixels.size() / row;
  std::vector<std::uint8_t> out(kBitmapV5HeaderSize + rows * row, 0);
  std::uint8_t* h = out.data();
  put_u32le(h, kBitmapV5HeaderSize);
  put_u32le(h + 4, image.width);
  put_u32le(h + 8, image.height);
  put_u16le(h + 12, 1);
  put_u16le(h + 14, 32);
  put_u32le(h + 16, kBiBitfields);
  put_u32le(h + 20, static_cast<std::uint32_t>(std::uint64_t{image.width} * image.height * 4));
  put_u32le(h + 40, 0x00FF0000);  // red
  put_u32le(h + 44, 0x0000FF00);  // green
  put_u32le(h + 48, 0x000000FF);  // blue
  put_u32le(h + 52, 0xFF000000);  // alpha
  put_u32le(h + 56, kLcsSrgb);
  put_u32le(h + 108, kLcsGmImages);
  std::uint8_t* dst = h + kBitmapV5HeaderSize;
  for (std::size_t y = rows; y-- > 0;) {
    const std::uint8_t* src = image.pixels.data() + y * row;
    for (std::size_t x = 0; x + 4 <= row; x += 4, dst += 4) {
      dst[0] = src[x + 2];
      dst[1] = src[x + 1];
      dst[2] = src[x];
      dst[3] = src[x + 3];
    }
  }
  return out;
}

}  // namespace velkaro::core::platform
