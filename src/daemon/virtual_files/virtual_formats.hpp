#pragma once
// Which clipboard formats a virtual-file object offers, how a program's
// request is matched to one of them, and what the object hands out for it:
// a block of bytes for global memory, or a new stream over one file. Plain
// values stand for FORMATETC and the registered format ids, so the choices
// are the same on every system.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <variant>
#include <vector>

#include "daemon/virtual_files/com_values.hpp"
#include "daemon/virtual_files/file_stream_state.hpp"
#include "daemon/virtual_files/virtual_content.hpp"

namespace velkaro::daemon::virtual_files {

// The ids of the formats registered by name; 0 where a registration failed,
// which no request matches.
struct VirtualFormatIds {
  std::uint16_t descriptor = 0;   // "FileGroupDescriptorW"
  std::uint16_t contents = 0;     // "FileContents"
  std::uint16_t drop_effect = 0;  // "Preferred DropEffect"
  std::uint16_t png = 0;          // "PNG"
};

// The fields of a FORMATETC that matter here; the target device is never
// looked at.
struct FormatRequest {
  std::uint16_t format = 0;
  std::uint32_t aspect = kDvAspectContent;
  std::int32_t index = -1;  // lindex
  std::uint32_t media = kTymedHGlobal;
  friend bool operator==(const FormatRequest&, const FormatRequest&) = default;
};

enum class VirtualFormatKind { kDescriptor, kDropEffect, kContents, kPng, kBitmap };

struct VirtualFormat {
  VirtualFormatKind kind = VirtualFormatKind::kDescriptor;
  std::int32_t index = -1;  // the requested entry, for kContents
  friend bool operator==(const VirtualFormat&, const VirtualFormat&) = default;
};

// The format that `request` asks for: DV_E_DVASPECT for any aspect but the
// content, DV_E_FORMATETC for an unknown format, a known one without an
// acceptable medium, or an image format of an object without an image.
std::expected<VirtualFormat, HResult> format_matches(const VirtualContent& content,
                                                     const FormatRequest& request,
                                                     const VirtualFormatIds& ids);

// What EnumFormatEtc lists in `direction`: "PNG" and CF_DIBV5 first when
// there is an image, then the descriptor, the contents and the drop effect;
// E_NOTIMPL for any direction but DATADIR_GET.
std::expected<std::vector<FormatRequest>, HResult> listed_formats(const VirtualContent& content,
                                                                  std::uint32_t direction,
                                                                  const VirtualFormatIds& ids);

// The "Preferred DropEffect" value: DROPEFFECT_COPY, little-endian.
inline constexpr std::array<std::uint8_t, 4> kDropEffectBytes = {kDropEffectCopy, 0, 0, 0};

// Bytes to copy into a new global block; they stay valid while the content
// lives.
struct GlobalData {
  std::span<const std::uint8_t> bytes;
};
// A new stream at position 0 over one file.
struct StreamData {
  FileStreamState stream;
};
using VirtualData = std::variant<GlobalData, StreamData>;

// What GetData hands out for `format`. Contents: DV_E_LINDEX for an index
// outside the entries, a folder, or a file without bytes here in an object
// that pulls nothing. Bitmap: built once from the PNG and kept in the
// content; a PNG that is too large or does not decode is logged and answered
// with DV_E_FORMATETC, and the next request tries again.
std::expected<VirtualData, HResult> virtual_data(VirtualContent& content,
                                                 const VirtualFormat& format);

}  // namespace velkaro::daemon::virtual_files
