#include "ui/shell/windows/tray_bitmap.hpp"

#include <cstring>

#include "ui/shell/system_error_text.hpp"

namespace velkaro::ui::shell::windows {

std::vector<std::uint8_t> dib_pixels(const TrayPicture& picture) {
  const std::size_t count = std::size_t{picture.side} * picture.side;
  if (picture.side == 0 || picture.rgba.size() != count * 4) return {};
  std::vector<std::uint8_t> out(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &picture.rgba[i * 4];
    std::uint8_t* q = &out[i * 4];
    q[0] = p[2];
    q[1] = p[1];
    q[2] = p[0];
    q[3] = p[3];
  }
  return out;
}

Result<HICON> icon_from_picture(const TrayPicture& picture) {
  const auto pixels = dib_pixels(picture);
  if (pixels.empty()) return fail("The tray picture is empty or malformed");
  const int side = static_cast<int>(picture.side);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = side;
  info.bmiHeader.biHeight = -side;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP colour = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!colour || !bits) return fail("CreateDIBSection: " + last_system_error_text());
  std::memcpy(bits, pixels.data(), pixels.size());
  ::GdiFlush();

  // The alpha channel decides; the mask only has to exist. Its rows are
  // padded to 16 bits.
  const std::size_t mask_row = ((static_cast<std::size_t>(side) + 15) / 16) * 2;
  const std::vector<std::uint8_t> mask_bits(mask_row * static_cast<std::size_t>(side), 0);
  HBITMAP mask = ::CreateBitmap(side, side, 1, 1, mask_bits.data());
  if (!mask) {
    const auto reason = last_system_error_text();
    ::DeleteObject(colour);
    return fail("CreateBitmap: " + reason);
  }

  ICONINFO icon_info{};
  icon_info.fIcon = TRUE;
  icon_info.hbmMask = mask;
  icon_info.hbmColor = colour;
  HICON icon = ::CreateIconIndirect(&icon_info);
  const auto reason = icon ? std::string() : last_system_error_text();
  // The icon holds copies of both bitmaps.
  ::DeleteObject(mask);
  ::DeleteObject(colour);
  if (!icon) return fail("CreateIconIndirect: " + reason);
  return icon;
}

}  // namespace velkaro::ui::shell::windows
