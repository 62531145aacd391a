#include "core/platform/png_codec.hpp"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <spng.h>

namespace velkaro::core::platform {
namespace {

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

// Ancillary chunks (text, profiles) are read only to be skipped; this keeps
// a hostile file from making the decoder hold much of them.
constexpr std::size_t kChunkLimit = std::size_t{64} << 20;

Error png_error(int code) { return Error(std::string("PNG: ") + spng_strerror(code)); }

Result<DecodedImage> decode(std::span<const std::uint8_t> png,
                            std::optional<std::pair<std::uint32_t, std::uint32_t>> announced) {
  if (announced) {
    if (auto ok = check_image_size(announced->first, announced->second); !ok)
      return fail(std::move(ok).error());
  }
  Context ctx(spng_ctx_new(0));
  if (!ctx) return fail("PNG: out of memory");
  spng_set_chunk_limits(ctx.get(), kChunkLimit, kChunkLimit);
  if (int e = spng_set_png_buffer(ctx.get(), png.data(), png.size()); e) return fail(png_error(e));
  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(ctx.get(), &ihdr); e) return fail(png_error(e));
  if (announced && (ihdr.width != announced->first || ihdr.height != announced->second))
    return fail("clipboard image is not " + std::to_string(announced->first) + "x" +
                std::to_string(announced->second));
  if (auto ok = check_image_size(ihdr.width, ihdr.height); !ok) return fail(std::move(ok).error());
  // RGBA8 output expands palettes and low-bit greys, turns tRNS into alpha
  // and keeps the high byte of 16-bit channels; grey becomes grey, grey,
  // grey.
  std::size_t size = 0;
  if (int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size); e)
    return fail(png_error(e));
  DecodedImage image;
  image.width = ihdr.width;
  image.height = ihdr.height;
  image.pixels.resize(size);
  if (int e = spng_decode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_RGBA8,
                                SPNG_DECODE_TRNS);
      e)
    return fail(png_error(e));
  image.pixels.resize(std::size_t{ihdr.width} * ihdr.height * 4);
  return image;
}

}  // namespace

Result<DecodedImage> decode_png_rgba(std::span<const std::uint8_t> png, std::uint32_t width,
                                     std::uint32_t height) {
  return decode(png, std::pair{width, height});
}

Result<DecodedImage> decode_png_image(std::span<const std::uint8_t> png) {
  return decode(png, std::nullopt);
}

Result<std::vector<std::uint8_t>> encode_png_rgba(const DecodedImage& image) {
  if (auto ok = check_image_size(image.width, image.height); !ok)
    return fail(std::move(ok).error());
  const std::size_t expected = std::size_t{image.width} * image.height * 4;
  if (image.pixels.size() < expected) return fail("PNG: the image has fewer pixels than its size");
  Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return fail("PNG: out of memory");
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (int e = spng_set_ihdr(ctx.get(), &ihdr); e) return fail(png_error(e));
  if (int e = spng_encode_image(ctx.get(), image.pixels.data(), expected, SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE);
      e)
    return fail(png_error(e));
  std::size_t length = 0;
  int error = 0;
  std::unique_ptr<void, decltype(&std::free)> buffer(
      spng_get_png_buffer(ctx.get(), &length, &error), &std::free);
  if (!buffer) return fail(png_error(error));
  const auto* bytes = static_cast<const std::uint8_t*>(buffer.get());
  return std::vector<std::uint8_t>(bytes, bytes + length);
}

}  // namespace velkaro::core::platform
