#pragma once
// The FILEGROUPDESCRIPTORW block that tells a pasting program which files
// and folders a virtual-file copy holds: a 32-bit count, then one 592-byte
// FILEDESCRIPTORW a file or folder, little-endian, paths relative with "\"
// between their names.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::daemon::virtual_files {

inline constexpr std::size_t kFileDescriptorSize = 592;
// The record's path field holds 260 UTF-16 units, the last one a NUL.
inline constexpr std::size_t kMaxVirtualPathUnits = 259;

inline constexpr std::uint32_t kFdAttributes = 0x4;
inline constexpr std::uint32_t kFdFileSize = 0x40;
inline constexpr std::uint32_t kFdProgressUi = 0x4000;
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeNormal = 0x80;

// An empty block: a count of 0 and no records.
std::vector<std::uint8_t> empty_file_group_descriptor();

// Appends the record of a file (with a size) or a folder (without) at
// `path`, which holds at most kMaxVirtualPathUnits units, and counts it.
void append_file_descriptor(std::vector<std::uint8_t>& block, std::u16string_view path,
                            std::optional<std::uint64_t> size);

// One record as a pasting program reads it.
struct FileDescriptorRecord {
  std::uint32_t flags = 0;
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;  // valid when flags hold kFdFileSize
  std::u16string path;     // up to the first NUL
  friend bool operator==(const FileDescriptorRecord&, const FileDescriptorRecord&) = default;
};

// The records of a block; nothing when it is shorter than its count says.
std::optional<std::vector<FileDescriptorRecord>> read_file_group_descriptor(
    std::span<const std::uint8_t> block);

}  // namespace velkaro::daemon::virtual_files
