#include "core/protocol/copied_item_names.hpp"

#include <gtest/gtest.h>

namespace velkaro::core::protocol {
namespace {

struct NameCase {
  std::string name;
  std::u16string path;
  std::optional<std::string> expected;
};
class ShareableNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(ShareableNameTest, TakesTheLastOrdinaryComponent) {
  EXPECT_EQ(shareable_name(GetParam().path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    WindowsPaths, ShareableNameTest,
    testing::Values(NameCase{"PlainFile", u"C:\\Data\\a.txt", "a.txt"},
                    NameCase{"TrailingSeparator", u"C:\\Data\\Reports\\", "Reports"},
                    NameCase{"LastDot", u"C:\\Data\\Reports\\.", "Reports"},
                    NameCase{"ForwardSlashes", u"C:/Data/Reports", "Reports"},
                    NameCase{"LastDotDot", u"C:\\Data\\..", std::nullopt},
                    NameCase{"DriveRoot", u"C:\\", std::nullopt},
                    NameCase{"DriveOnly", u"C:", std::nullopt},
                    NameCase{"DriveRelative", u"C:x", "x"},
                    NameCase{"ShareWithoutFolder", u"\\\\server\\share", std::nullopt},
                    NameCase{"ShareRoot", u"\\\\server\\share\\", std::nullopt},
                    NameCase{"FolderOnShare", u"\\\\server\\share\\dir", "dir"},
                    NameCase{"Device", u"\\\\.\\COM1", std::nullopt},
                    NameCase{"VerbatimDrive", u"\\\\?\\C:\\Data\\x", "x"},
                    NameCase{"VerbatimDriveRoot", u"\\\\?\\C:\\", std::nullopt},
                    NameCase{"VerbatimLastDot", u"\\\\?\\C:\\Data\\.", std::nullopt},
                    NameCase{"VerbatimSlashIsPartOfName", u"\\\\?\\C:\\a/b", "a/b"},
                    NameCase{"VerbatimUncShare", u"\\\\?\\UNC\\server\\share", std::nullopt},
                    NameCase{"VerbatimUncFolder", u"\\\\?\\UNC\\server\\share\\d", "d"},
                    NameCase{"UnpairedSurrogate", std::u16string(u"C:\\a") + char16_t{0xD800},
                             std::nullopt},
                    NameCase{"PairedSurrogates", u"C:\\\U0001F600", "\xF0\x9F\x98\x80"}),
    [](const auto& info) { return info.param.name; });

TEST(NameCopiedItemsTest, NamesEachItemInOrder) {
  const std::vector<std::u16string> paths = {u"C:\\a\\one.txt", u"D:\\two\\"};
  auto named = name_copied_items(paths);
  ASSERT_TRUE(named);
  EXPECT_EQ(*named, (std::vector<CopiedItemName>{{"one.txt", paths[0]}, {"two", paths[1]}}));
}

TEST(NameCopiedItemsTest, OneItemWithoutANameSharesNothing) {
  const std::vector<std::u16string> paths = {u"C:\\a\\one.txt", u"C:\\", u"C:\\b"};
  auto named = name_copied_items(paths);
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().text(), "C:\\ has no name that can be shared");
}

TEST(NameCopiedItemsTest, UnpairedSurrogateShownAsReplacementCharacter) {
  const std::vector<std::u16string> paths = {std::u16string(u"C:\\x") + char16_t{0xDC00}};
  auto named = name_copied_items(paths);
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().text(), "C:\\x\xEF\xBF\xBD has no name that can be shared");
}

}  // namespace
}  // namespace velkaro::core::protocol
