#include "daemon/virtual_files/file_group_descriptor.hpp"

#include <algorithm>

#include "core/platform/byte_order.hpp"

namespace velkaro::daemon::virtual_files {

namespace {

using core::platform::get_u32le;
using core::platform::put_u32le;

constexpr std::size_t kFlagsAt = 0;
constexpr std::size_t kAttributesAt = 36;
constexpr std::size_t kSizeHighAt = 64;
constexpr std::size_t kSizeLowAt = 68;
constexpr std::size_t kNameAt = 72;
constexpr std::size_t kNameUnits = kMaxVirtualPathUnits + 1;

}  // namespace

std::vector<std::uint8_t> empty_file_group_descriptor() { return std::vector<std::uint8_t>(4, 0); }

void append_file_descriptor(std::vector<std::uint8_t>& block, std::u16string_view path,
                            std::optional<std::uint64_t> size) {
  if (block.size() < 4) block.resize(4, 0);
  const std::size_t at = block.size();
  block.resize(at + kFileDescriptorSize, 0);
  std::uint8_t* record = block.data() + at;
  const std::uint64_t bytes = size.value_or(0);
  put_u32le(record + kFlagsAt, kFdAttributes | kFdProgressUi | (size ? kFdFileSize : 0));
  put_u32le(record + kAttributesAt, size ? kFileAttributeNormal : kFileAttributeDirectory);
  put_u32le(record + kSizeHighAt, static_cast<std::uint32_t>(bytes >> 32));
  put_u32le(record + kSizeLowAt, static_cast<std::uint32_t>(bytes));
  // The last unit of the field stays the terminating NUL whatever comes in.
  const std::size_t units = std::min(path.size(), kMaxVirtualPathUnits);
  for (std::size_t i = 0; i < units; ++i) {
    record[kNameAt + 2 * i] = static_cast<std::uint8_t>(path[i]);
    record[kNameAt + 2 * i + 1] = static_cast<std::uint8_t>(path[i] >> 8);
  }
  put_u32le(block.data(), get_u32le(block.data()) + 1);
}

std::optional<std::vector<FileDescriptorRecord>> read_file_group_descriptor(
    std::span<const std::uint8_t> block) {
  if (block.size() < 4) return std::nullopt;
  const std::uint64_t count = get_u32le(block.data());
  if ((block.size() - 4) / kFileDescriptorSize < count) return std::nullopt;
  std::vector<FileDescriptorRecord> records;
  records.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* record = block.data() + 4 + i * kFileDescriptorSize;
    FileDescriptorRecord r;
    r.flags = get_u32le(record + kFlagsAt);
    r.attributes = get_u32le(record + kAttributesAt);
    r.size = std::uint64_t{get_u32le(record + kSizeHighAt)} << 32 | get_u32le(record + kSizeLowAt);
    for (std::size_t u = 0; u < kNameUnits; ++u) {
      const auto unit =
          static_cast<char16_t>(record[kNameAt + 2 * u] | record[kNameAt + 2 * u + 1] << 8);
      if (unit == 0) break;
      r.path.push_back(unit);
    }
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace velkaro::daemon::virtual_files
