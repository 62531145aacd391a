#include "ui/tray/tray_glyph.hpp"

#include <algorithm>
#include <cmath>

#include "core/platform/png_codec.hpp"

namespace velkaro::ui::tray {

namespace {

// Single precision throughout, as the goldens are computed; each step is
// its own statement so that nothing is fused or kept wider.
std::uint8_t channel(float v) {
  const float rounded = std::round(v);
  return static_cast<std::uint8_t>(std::clamp(rounded, 0.0f, 255.0f));
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

void grey(std::uint8_t* p) {
  const float l = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
  const float v = 0.42f * l + 64.0f;
  p[0] = channel(0.94f * v);
  p[1] = channel(0.98f * v);
  p[2] = channel(1.08f * v);
  p[3] = channel(0.9f * p[3]);
}

}  // namespace

shell::TrayPicture recolour_glyph(shell::TrayPicture picture, TrayGlyphState state) {
  const std::uint32_t n = picture.side;
  if (state == 2) return picture;
  if (state == 1) {
    for (std::size_t i = 0; i + 4 <= picture.rgba.size(); i += 4) grey(&picture.rgba[i]);
    return picture;
  }
  const float side = static_cast<float>(n);
  const float r = 0.17f * side;
  const float c = side - r - side / 32.0f;
  const float o = r + side / 16.0f;
  for (std::uint32_t y = 0; y < n; ++y) {
    for (std::uint32_t x = 0; x < n; ++x) {
      std::uint8_t* p = &picture.rgba[(std::size_t{y} * n + x) * 4];
      const float dx = (static_cast<float>(x) + 0.5f) - c;
      const float dy = (static_cast<float>(y) + 0.5f) - c;
      const float d = std::sqrt(dx * dx + dy * dy);
      const float badge = clamp01(r - d + 0.5f);
      const float ring = clamp01(o - d + 0.5f);
      const float a = p[3] / 255.0f;
      const float w = (1.0f - badge) * (1.0f - ring) * a;
      const float out = badge + w;
      if (out <= 0.0f) {
        std::fill(p, p + 4, std::uint8_t{0});
        continue;
      }
      const float red = (p[0] * w + 90.0f * badge) / out;
      const float green = (p[1] * w + 205.0f * badge) / out;
      const float blue = (p[2] * w + 255.0f * badge) / out;
      p[0] = channel(red);
      p[1] = channel(green);
      p[2] = channel(blue);
      p[3] = channel(255.0f * out);
    }
  }
  return picture;
}

shell::TrayPicture shrink_glyph(const shell::TrayPicture& picture, std::uint32_t side) {
  const std::uint32_t n = picture.side;
  if (side >= n) return picture;
  const float scale = static_cast<float>(n) / static_cast<float>(side);
  shell::TrayPicture out{side, std::vector<std::uint8_t>(std::size_t{side} * side * 4)};
  // The source pixels that a target span touches, and how much of each.
  auto span = [&](std::uint32_t t) {
    const float from = static_cast<float>(t) * scale;
    const float to = static_cast<float>(t + 1) * scale;
    const auto first = static_cast<std::uint32_t>(std::floor(from));
    const auto last = std::min(n, static_cast<std::uint32_t>(std::ceil(to)));
    return std::tuple{from, to, first, last};
  };
  auto overlap = [](float from, float to, std::uint32_t s) {
    const float lo = std::max(from, static_cast<float>(s));
    const float hi = std::min(to, static_cast<float>(s) + 1.0f);
    return hi - lo;
  };
  for (std::uint32_t ty = 0; ty < side; ++ty) {
    const auto [y0, y1, sy_first, sy_last] = span(ty);
    for (std::uint32_t tx = 0; tx < side; ++tx) {
      const auto [x0, x1, sx_first, sx_last] = span(tx);
      float aw = 0.0f;
      float sum[3] = {0.0f, 0.0f, 0.0f};
      for (std::uint32_t sy = sy_first; sy < sy_last; ++sy) {
        const float wy = overlap(y0, y1, sy);
        if (wy <= 0.0f) continue;
        for (std::uint32_t sx = sx_first; sx < sx_last; ++sx) {
          const float wx = overlap(x0, x1, sx);
          if (wx <= 0.0f) continue;
          const std::uint8_t* p = &picture.rgba[(std::size_t{sy} * n + sx) * 4];
          const float weight = wx * wy;
          const float wa = weight * p[3];
          aw += wa;
          for (int k = 0; k < 3; ++k) sum[k] += wa * p[k];
        }
      }
      std::uint8_t* q = &out.rgba[(std::size_t{ty} * side + tx) * 4];
      if (aw <= 0.0f) continue;  // stays (0, 0, 0, 0)
      for (int k = 0; k < 3; ++k) q[k] = channel(sum[k] / aw);
      q[3] = channel(aw / (scale * scale));
    }
  }
  return out;
}

Result<shell::TrayPicture> render_tray_glyph(TrayGlyphState state, std::uint32_t side) {
  auto decoded = core::platform::decode_png_image(tray_glyph_png());
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  if (decoded->width != decoded->height || decoded->width == 0) {
    return fail("the tray glyph is not square");
  }
  shell::TrayPicture picture{decoded->width, std::move(decoded->pixels)};
  return shrink_glyph(recolour_glyph(std::move(picture), state), std::max(side, 16u));
}

}  // namespace velkaro::ui::tray
