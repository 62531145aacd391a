// DROPFILES blocks of Windows file lists: ours to the byte, read back, and
// blocks whose list does not fit inside them.

#include "core/platform/dropfiles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkaro::core::platform {
namespace {

std::vector<std::uint8_t> header(std::uint32_t files_at, bool wide) {
  std::vector<std::uint8_t> h(20, 0);
  h[0] = static_cast<std::uint8_t>(files_at);
  h[1] = static_cast<std::uint8_t>(files_at >> 8);
  h[16] = wide ? 1 : 0;
  return h;
}

void append_wide(std::vector<std::uint8_t>& out, std::u16string_view text) {
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
}

TEST(Dropfiles, OnePathToTheByte) {
  const std::vector<std::u16string> paths{u"C:\\ü"};
  auto expected = header(20, true);
  append_wide(expected, std::u16string_view(u"C:\\ü\0\0", 6));
  EXPECT_EQ(build_dropfiles(paths), expected);
}

TEST(Dropfiles, ListsReadBackInOrder) {
  const std::vector<std::vector<std::u16string>> lists = {
      {u"C:\\Users\\a\\report.pdf"},
      {u"C:\\a b", u"D:\\Grüße\\x.txt", u"\\\\server\\share\\𝄞.png"},
      {},
  };
  for (const auto& list : lists) EXPECT_EQ(read_dropfiles(build_dropfiles(list)), list);
}

TEST(Dropfiles, NamesAfterAGapAndNarrowNamesAreRead) {
  auto gap = header(24, true);
  gap.insert(gap.end(), {0xEE, 0xEE, 0xEE, 0xEE});  // what a larger header would hold
  append_wide(gap, std::u16string_view(u"C:\\x\0\0", 6));
  EXPECT_EQ(read_dropfiles(gap), (std::vector<std::u16string>{u"C:\\x"}));

  auto narrow = header(20, false);
  for (char c : std::string_view("C:\\caf\xE9\0C:\\b\0\0", 14)) narrow.push_back(c);
  EXPECT_EQ(read_dropfiles(narrow), (std::vector<std::u16string>{u"C:\\café", u"C:\\b"}));
}

TEST(Dropfiles, BlocksThatDoNotHoldTheirListAreAbsent) {
  auto with = [](std::vector<std::uint8_t> block, std::u16string_view names) {
    append_wide(block, names);
    return block;
  };
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"pFiles past the block", with(header(200, true), std::u16string_view(u"C:\\x\0\0", 6))},
      {"pFiles inside the header", with(header(8, true), std::u16string_view(u"C:\\x\0\0", 6))},
      {"no double NUL", with(header(20, true), std::u16string_view(u"C:\\x\0C:\\y\0", 10))},
      {"no NUL at all", with(header(20, true), u"C:\\x")},
      {"a lone surrogate", with(header(20, true), std::u16string_view(u"C:\\\xD800\0\0", 6))},
      {"shorter than its header", std::vector<std::uint8_t>(12, 0)},
  };
  for (const auto& [what, block] : cases) EXPECT_EQ(read_dropfiles(block), std::nullopt) << what;

  auto odd = with(header(20, true), std::u16string_view(u"C:\\x\0", 5));
  odd.push_back(0);  // half a unit where the final NUL should be
  EXPECT_EQ(read_dropfiles(odd), std::nullopt);
}

}  // namespace
}  // namespace velkaro::core::platform
