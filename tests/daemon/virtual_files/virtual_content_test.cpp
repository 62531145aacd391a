#include "daemon/virtual_files/virtual_content.hpp"

#include <gtest/gtest.h>

#include "core/platform/byte_order.hpp"
#include "daemon/virtual_files/file_group_descriptor.hpp"

namespace velkaro::daemon::virtual_files {
namespace {

using core::platform::get_u32le;
using core::protocol::ClipboardFile;
using Bytes = std::vector<std::uint8_t>;

// The path field of record `i`, up to its first NUL.
std::u16string record_path(const Bytes& block, std::size_t i) {
  const std::uint8_t* p = block.data() + 4 + i * kFileDescriptorSize + 72;
  std::u16string out;
  for (std::size_t u = 0; u < 260; ++u, p += 2) {
    const auto unit = static_cast<char16_t>(p[0] | p[1] << 8);
    if (unit == 0) break;
    out.push_back(unit);
  }
  return out;
}

std::uint32_t record_u32(const Bytes& block, std::size_t i, std::size_t at) {
  return get_u32le(block.data() + 4 + i * kFileDescriptorSize + at);
}

TEST(VirtualContentTest, DescribesFoldersAndFilesWithBackslashPathsAndSplitSizes) {
  const std::vector<ClipboardFile> files = {
      {"a", std::nullopt, std::nullopt},
      {"a/b.txt", 5, Bytes{'h', 'e', 'l', 'l', 'o'}},
      {"a/c/big.bin", 0x1'0000'0007ull, std::nullopt},
  };
  auto content = virtual_files_content(files, std::nullopt);
  ASSERT_TRUE(content.has_value()) << content.error().text();
  const Bytes& d = content->descriptor;
  ASSERT_EQ(d.size(), 4u + 3 * 592);
  EXPECT_EQ(get_u32le(d.data()), 3u);

  struct Expected {
    std::uint32_t flags, attributes, high, low;
    std::u16string path;
  };
  const Expected expected[] = {{0x4004, 0x10, 0, 0, u"a"},
                               {0x4044, 0x80, 0, 5, u"a\\b.txt"},
                               {0x4044, 0x80, 1, 7, u"a\\c\\big.bin"}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(record_u32(d, i, 0), expected[i].flags);
    EXPECT_EQ(record_u32(d, i, 36), expected[i].attributes);
    EXPECT_EQ(record_u32(d, i, 64), expected[i].high);
    EXPECT_EQ(record_u32(d, i, 68), expected[i].low);
    EXPECT_EQ(record_path(d, i), expected[i].path);
    // No time flag, clsid, size or point: everything else in the record is 0.
    for (std::size_t at = 4; at < 64; ++at) {
      if (at >= 36 && at < 40) continue;
      ASSERT_EQ(d[4 + i * 592 + at], 0) << "byte " << at;
    }
  }

  ASSERT_EQ(content->entries.size(), 3u);
  EXPECT_EQ(content->entries[0].size, std::nullopt);
  EXPECT_EQ(content->entries[0].name, std::u16string(u"a\0", 2));
  EXPECT_EQ(content->entries[1].name, std::u16string(u"b.txt\0", 6));
  ASSERT_TRUE(content->entries[1].bytes);
  EXPECT_EQ(*content->entries[1].bytes, (Bytes{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(content->entries[2].name, std::u16string(u"big.bin\0", 8));
  EXPECT_FALSE(content->entries[2].bytes);
  EXPECT_FALSE(content->image);
}

TEST(VirtualContentTest, AnInMemoryFileIsListedWithTheLengthOfItsBytes) {
  // A sender may announce a size its carried bytes do not have; the paste
  // must never be promised more than the stream delivers.
  const std::vector<ClipboardFile> files = {{"short.txt", 100, Bytes{'a', 'b', 'c'}},
                                            {"long.txt", 1, Bytes(9, 'x')},
                                            {"folder", std::nullopt, Bytes{'z'}}};
  auto content = virtual_files_content(files, std::nullopt);
  ASSERT_TRUE(content.has_value()) << content.error().text();
  auto records = read_file_group_descriptor(content->descriptor);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 3u);
  EXPECT_EQ((*records)[0].size, 3u);
  EXPECT_EQ(content->entries[0].size, 3u);
  EXPECT_EQ((*records)[1].size, 9u);
  EXPECT_EQ(content->entries[1].size, 9u);
  // A folder stays a folder; bytes sent with it are not served.
  EXPECT_EQ((*records)[2].attributes, kFileAttributeDirectory);
  EXPECT_FALSE(content->entries[2].bytes);
}

TEST(VirtualContentTest, PathsOfMoreThan259UnitsAndRefusedNamesFailTheWholeCopy) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  std::string emoji_259;
  for (int i = 0; i < 129; ++i) emoji_259 += emoji;
  emoji_259 += "x";
  const std::string emoji_260 = emoji_259.substr(0, emoji_259.size() - 1) + emoji;
  struct Case {
    std::string path;
    std::string error;  // empty: accepted
  };
  const std::string long_259 = "dir/" + std::string(255, 'n');
  const std::string long_260 = "dir/" + std::string(256, 'n');
  const Case cases[] = {
      {long_259, ""},
      {long_260, long_260 + " has a path too long for virtual files"},
      {emoji_259, ""},
      {emoji_260, emoji_260 + " has a path too long for virtual files"},
      {"a/../b", "the clipboard holds a file name that is not allowed: a/../b"},
      {"a\\b", "the clipboard holds a file name that is not allowed: a\\b"},
      {"a//b", "the clipboard holds a file name that is not allowed: a//b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The bad entry comes after a good one: nothing of the copy is kept.
    const std::vector<ClipboardFile> files = {{"ok.txt", 1, Bytes{'1'}}, {c.path, 0, std::nullopt}};
    auto content = virtual_files_content(files, std::nullopt);
    if (c.error.empty()) {
      ASSERT_TRUE(content.has_value()) << content.error().text();
      EXPECT_EQ(content->entries.size(), 2u);
    } else {
      ASSERT_FALSE(content.has_value());
      EXPECT_EQ(content.error().text(), c.error);
    }
  }
}

TEST(VirtualContentTest, AnImageIsOneInMemoryFileSharingThePngWithThePngFormat) {
  core::protocol::ClipboardImage image{3, 2, Bytes{0x89, 'P', 'N', 'G', 1, 2}};
  auto content = virtual_image_content(image, "Image 2026-01-02 03.04.05.png");
  ASSERT_TRUE(content.has_value()) << content.error().text();
  auto records = read_file_group_descriptor(content->descriptor);
  ASSERT_TRUE(records);
  EXPECT_EQ(
      *records,
      (std::vector<FileDescriptorRecord>{{0x4044, 0x80, 6, u"Image 2026-01-02 03.04.05.png"}}));
  ASSERT_EQ(content->entries.size(), 1u);
  ASSERT_TRUE(content->image);
  EXPECT_EQ(content->entries[0].bytes.get(), content->image.get());
  EXPECT_EQ(*content->image, image.png);
  EXPECT_EQ(content->width, 3u);
  EXPECT_EQ(content->height, 2u);
  EXPECT_FALSE(content->requester);
  EXPECT_TRUE(content->bitmap.empty());

  EXPECT_FALSE(virtual_image_content(image, "bad:name.png").has_value());
}

TEST(VirtualContentTest, ADescriptorShorterThanItsCountIsNotRead) {
  Bytes block = empty_file_group_descriptor();
  append_file_descriptor(block, u"one", 1);
  append_file_descriptor(block, u"two", std::nullopt);
  ASSERT_TRUE(read_file_group_descriptor(block));
  block.pop_back();
  EXPECT_FALSE(read_file_group_descriptor(block));
  EXPECT_FALSE(read_file_group_descriptor(Bytes{1, 0}));
  Bytes huge = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(read_file_group_descriptor(huge));
}

}  // namespace
}  // namespace velkaro::daemon::virtual_files
