#include "core/protocol/clipboard_content.hpp"

#include <gtest/gtest.h>

namespace velkaro::core::protocol {
namespace {

ClipboardFile file(std::uint64_t size) { return ClipboardFile{"f", size, std::nullopt}; }
ClipboardFile folder() { return ClipboardFile{"d", std::nullopt, std::nullopt}; }

struct DescribeCase {
  std::string name;
  ClipboardContent content;
  std::string expected;
};
class DescribeTest : public testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeTest, SummarisesInOneLine) {
  EXPECT_EQ(describe_clipboard_content(GetParam().content), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, DescribeTest,
    testing::Values(
        DescribeCase{"Empty", {}, ""},
        DescribeCase{
            "CharactersNotBytes", {"\xC3\xA9x", "<b>", {}, {}, {}}, "text of 2 characters, HTML"},
        DescribeCase{"Image", {{}, {}, ClipboardImage{640, 480, {}}, {}, {}}, "image of 640x480"},
        DescribeCase{"FilesAndFolders",
                     {{}, {}, {}, {file(1000), file(2000), folder()}, {}},
                     "2 files and 1 folders of 3 KB"},
        DescribeCase{
            "ZeroSizedFileIsAFile", {{}, {}, {}, {file(0)}, {}}, "1 files and 0 folders of 0 KB"},
        DescribeCase{
            "OneByteIsOneKb", {{}, {}, {}, {file(1)}, {}}, "1 files and 0 folders of 1 KB"},
        DescribeCase{"SizeSumSaturates",
                     {{}, {}, {}, {file(UINT64_MAX), file(UINT64_MAX)}, {}},
                     "2 files and 0 folders of 18014398509481984 KB"},
        DescribeCase{"Everything",
                     {"ab", "h", ClipboardImage{1, 2, {}}, {folder()}, 7},
                     "text of 2 characters, HTML, image of 1x2, 0 files and 1 folders of 0 KB"}),
    [](const auto& info) { return info.param.name; });

TEST(ClipboardContentCodecTest, RoundTripsEveryField) {
  ClipboardContent content{"t",
                           "<p>",
                           ClipboardImage{3, 4, {1, 2}},
                           {ClipboardFile{"a/b", 2, std::vector<std::uint8_t>{9, 9}}, folder()},
                           77};
  auto decoded = decode_clipboard_content(encode_clipboard_content(content));
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(*decoded, content);
}

}  // namespace
}  // namespace velkaro::core::protocol
