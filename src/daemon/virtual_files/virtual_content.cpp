#include "daemon/virtual_files/virtual_content.hpp"

#include <limits>
#include <utility>

#include "daemon/files/copy_names.hpp"
#include "daemon/virtual_files/file_group_descriptor.hpp"
#include "runtime/utf16.hpp"

namespace velkaro::daemon::virtual_files {

namespace {

// The received path with "\" between its names, whatever the build's own
// separator; each name has passed check_file_name.
std::u16string descriptor_path(std::string_view path) {
  std::u16string out = runtime::utf8_to_utf16(path);
  for (auto& unit : out) {
    if (unit == u'/') unit = u'\\';
  }
  return out;
}

// Adds one file or folder to the descriptor and the entries, or says why
// it cannot be listed.
Result<void> add_entry(VirtualContent& content, std::string_view path,
                       std::optional<std::uint64_t> size, SharedBytes bytes) {
  if (auto checked = files::check_file_name({}, path); !checked) {
    return fail(std::move(checked).error());
  }
  const std::u16string relative = descriptor_path(path);
  if (relative.size() > kMaxVirtualPathUnits) {
    return fail(std::string(path) + " has a path too long for virtual files");
  }
  // A folder carries no bytes. A file's bytes that came with the copy are
  // what its stream delivers, so their length is its size whatever the
  // announcement said.
  if (!size) bytes.reset();
  if (bytes) size = bytes->size();
  append_file_descriptor(content.descriptor, relative, size);
  const auto last = relative.rfind(u'\\');
  VirtualFileEntry entry;
  entry.size = size;
  entry.name = last == std::u16string::npos ? relative : relative.substr(last + 1);
  entry.name.push_back(u'\0');
  entry.bytes = std::move(bytes);
  content.entries.push_back(std::move(entry));
  return {};
}

}  // namespace

Result<VirtualContent> virtual_files_content(std::span<const core::protocol::ClipboardFile> files,
                                             std::optional<transfer::PullRequester> requester) {
  if (files.size() > std::numeric_limits<std::uint32_t>::max()) {
    return fail(std::string(kTooManyVirtualEntries));
  }
  VirtualContent content;
  content.descriptor = empty_file_group_descriptor();
  content.entries.reserve(files.size());
  for (const auto& file : files) {
    SharedBytes bytes;
    if (file.contents) {
      bytes = std::make_shared<const std::vector<std::uint8_t>>(*file.contents);
    }
    if (auto added = add_entry(content, file.path, file.size, std::move(bytes)); !added) {
      return fail(std::move(added).error());
    }
  }
  content.requester = std::move(requester);
  return content;
}

Result<VirtualContent> virtual_image_content(const core::protocol::ClipboardImage& image,
                                             std::string_view file_name) {
  VirtualContent content;
  content.descriptor = empty_file_group_descriptor();
  auto png = std::make_shared<const std::vector<std::uint8_t>>(image.png);
  if (auto added = add_entry(content, file_name, png->size(), png); !added) {
    return fail(std::move(added).error());
  }
  content.image = std::move(png);
  content.width = image.width;
  content.height = image.height;
  return content;
}

}  // namespace velkaro::daemon::virtual_files
