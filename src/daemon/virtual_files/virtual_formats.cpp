#include "daemon/virtual_files/virtual_formats.hpp"

#include <utility>

#include "core/platform/decoded_image.hpp"
#include "core/platform/dib.hpp"
#include "core/platform/png_codec.hpp"
#include "daemon/virtual_files/virtual_files_log.hpp"

namespace velkaro::daemon::virtual_files {

namespace {

bool is_format(std::uint16_t requested, std::uint16_t id) { return id != 0 && requested == id; }

bool wants(const FormatRequest& request, std::uint32_t medium) {
  return (request.media & medium) != 0;
}

// Decodes the PNG and builds the CF_DIBV5 block; the pixel count is checked
// before the decoder or the bitmap allocate anything.
Result<std::vector<std::uint8_t>> render_bitmap(const VirtualContent& content) {
  if (auto size = core::platform::check_image_size(content.width, content.height); !size) {
    return fail(std::move(size).error());
  }
  if (!content.image) return fail("the offer holds no image");
  auto decoded = core::platform::decode_png_rgba(*content.image, content.width, content.height);
  if (!decoded) return fail(std::move(decoded).error());
  return core::platform::build_dibv5(*decoded);
}

}  // namespace

std::expected<VirtualFormat, HResult> format_matches(const VirtualContent& content,
                                                     const FormatRequest& request,
                                                     const VirtualFormatIds& ids) {
  if (request.aspect != kDvAspectContent) return std::unexpected(kDvEDvAspect);
  if (is_format(request.format, ids.descriptor) && wants(request, kTymedHGlobal)) {
    return VirtualFormat{VirtualFormatKind::kDescriptor};
  }
  if (is_format(request.format, ids.drop_effect) && wants(request, kTymedHGlobal)) {
    return VirtualFormat{VirtualFormatKind::kDropEffect};
  }
  if (is_format(request.format, ids.contents) && wants(request, kTymedIStream)) {
    return VirtualFormat{VirtualFormatKind::kContents, request.index};
  }
  if (content.image) {
    if (is_format(request.format, ids.png) && wants(request, kTymedHGlobal)) {
      return VirtualFormat{VirtualFormatKind::kPng};
    }
    if (request.format == kCfDibV5 && wants(request, kTymedHGlobal)) {
      return VirtualFormat{VirtualFormatKind::kBitmap};
    }
  }
  return std::unexpected(kDvEFormatEtc);
}

std::expected<std::vector<FormatRequest>, HResult> listed_formats(const VirtualContent& content,
                                                                  std::uint32_t direction,
                                                                  const VirtualFormatIds& ids) {
  if (direction != kDataDirGet) return std::unexpected(kENotImpl);
  std::vector<FormatRequest> formats;
  if (content.image) {
    formats.push_back({ids.png, kDvAspectContent, -1, kTymedHGlobal});
    formats.push_back({kCfDibV5, kDvAspectContent, -1, kTymedHGlobal});
  }
  formats.push_back({ids.descriptor, kDvAspectContent, -1, kTymedHGlobal});
  formats.push_back({ids.contents, kDvAspectContent, -1, kTymedIStream});
  formats.push_back({ids.drop_effect, kDvAspectContent, -1, kTymedHGlobal});
  return formats;
}

std::expected<VirtualData, HResult> virtual_data(VirtualContent& content,
                                                 const VirtualFormat& format) {
  switch (format.kind) {
    case VirtualFormatKind::kDescriptor:
      return GlobalData{content.descriptor};
    case VirtualFormatKind::kDropEffect:
      return GlobalData{kDropEffectBytes};
    case VirtualFormatKind::kContents: {
      if (format.index < 0 || static_cast<std::size_t>(format.index) >= content.entries.size()) {
        return std::unexpected(kDvELindex);
      }
      const auto index = static_cast<std::uint32_t>(format.index);
      const VirtualFileEntry& entry = content.entries[index];
      if (!entry.size) return std::unexpected(kDvELindex);
      if (entry.bytes) {
        return StreamData{
            FileStreamState::in_memory(entry.name, index, entry.bytes, entry.bytes->size())};
      }
      if (!content.requester) return std::unexpected(kDvELindex);
      return StreamData{
          FileStreamState::pulling(entry.name, index, *content.requester, *entry.size)};
    }
    case VirtualFormatKind::kPng:
      if (!content.image) return std::unexpected(kDvEFormatEtc);
      return GlobalData{*content.image};
    case VirtualFormatKind::kBitmap:
      if (content.bitmap.empty()) {
        auto bitmap = render_bitmap(content);
        if (!bitmap) {
          virtual_files_log()->debug("The image could not be rendered as a bitmap: {}",
                                     bitmap.error().text());
          return std::unexpected(kDvEFormatEtc);
        }
        content.bitmap = std::move(*bitmap);
      }
      return GlobalData{content.bitmap};
  }
  return std::unexpected(kDvEFormatEtc);
}

}  // namespace velkaro::daemon::virtual_files
