#pragma once
// What a virtual-file data object holds: the file group descriptor handed to
// pasting programs, one entry per file or folder in the descriptor's order,
// where each file's bytes come from, and for an image its PNG bytes and the
// bitmap built from them on the first request.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocol/peer_records.hpp"
#include "daemon/transfer/pull_task.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::virtual_files {

inline constexpr std::string_view kTooManyVirtualEntries =
    "the copy holds more entries than virtual files can list";

// Read-only bytes shared by the object, its streams and a "PNG" format.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct VirtualFileEntry {
  // A file's byte count (the length of `bytes` when it has them); absent
  // for a folder.
  std::optional<std::uint64_t> size;
  std::u16string name;  // the last component of its path, then one NUL unit
  SharedBytes bytes;    // the contents when they came with the announcement
};

struct VirtualContent {
  std::vector<std::uint8_t> descriptor;  // the FILEGROUPDESCRIPTORW block
  std::vector<VirtualFileEntry> entries;
  // Through which streams of files without bytes here read them; none for
  // an image.
  std::optional<transfer::PullRequester> requester;
  SharedBytes image;                 // PNG bytes of an image offer
  std::vector<std::uint8_t> bitmap;  // the CF_DIBV5 block, empty until first asked for
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The content for a received copy of files: a refused name, "<path> has a
// path too long for virtual files" (its path with "\" between the names is
// 260 UTF-16 units or more) or an entry count beyond 32 bits fail it before
// anything reaches the clipboard. A file whose bytes came with the copy is
// listed with their length as its size.
Result<VirtualContent> virtual_files_content(std::span<const core::protocol::ClipboardFile> files,
                                             std::optional<transfer::PullRequester> requester);

// The content for a received image offered as one in-memory file named
// `file_name`, with its "PNG" and bitmap forms.
Result<VirtualContent> virtual_image_content(const core::protocol::ClipboardImage& image,
                                             std::string_view file_name);

}  // namespace velkaro::daemon::virtual_files
