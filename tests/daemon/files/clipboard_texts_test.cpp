#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "daemon/files/capitalize_first.hpp"
#include "daemon/files/copy_names.hpp"
#include "daemon/files/format_size.hpp"

namespace velkaro::daemon::files {
namespace {

using core::protocol::ClipboardFile;

TEST(FormatSize, UnitsBoundariesAndRounding) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {1024, "1 KB"},
      {1048575, "1023 KB"},
      {1048576, "1.0 MB"},
      {1310720, "1.2 MB"},  // exactly 1.25: the tie goes to the even digit
      {1376256, "1.3 MB"},  // exactly 1.3125
      {1073741823, "1024.0 MB"},
      {1ULL << 30, "1.0 GB"},
      {1ULL << 32, "4.0 GB"},
      {UINT64_MAX, "17179869184.0 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

TEST(CapitalizeFirst, UsesTheFullUpperCaseMapping) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"\u00DF"
       "a",
       "SSa"},  // sharp s becomes two letters
      {"\uFB03"
       "x",
       "FFIx"},  // ligature ffi
      {"\u0149"
       "n",
       "\u02BC"
       "Nn"},                              // n preceded by apostrophe
      {"\u00E9t\u00E9", "\u00C9t\u00E9"},  // only the first character changes
      {"\u03C9", "\u03A9"},                // Greek omega
      {"the copy", "The copy"},
      {"9 files", "9 files"},
      {"Already", "Already"},
      {"", ""},
      {"\xFF"
       "abc",
       "\xFF"
       "abc"},  // not UTF-8 at the start: unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(capitalize_first(c.in), c.out) << c.in;
}

TEST(CheckFileName, AcceptsPlainRelativeNamesJoinedToTheBase) {
  const std::filesystem::path base = "copy";
  auto joined = check_file_name(base, "a/b c/d.txt");
  ASSERT_TRUE(joined.has_value()) << joined.error().text();
  EXPECT_EQ(*joined, base / "a" / "b c" / "d.txt");
  EXPECT_EQ(*check_file_name(base, "\u00FC.txt"), base / path_from_utf8("\u00FC.txt"));
  EXPECT_EQ(*check_file_name(base, ".hidden"), base / ".hidden");
  EXPECT_EQ(*check_file_name(base, "console.txt"), base / "console.txt");
  EXPECT_EQ(*check_file_name(base, "COM10"), base / "COM10");
  EXPECT_EQ(*check_file_name({}, "x/y"), std::filesystem::path("x") / "y");
}

TEST(CheckFileName, RefusesWhatWindowsWouldNotTakeAsOnePlainName) {
  const std::string refused[] = {
      "",        "/a",    "a/",   "a//b",     ".",         "..",
      "a/../b",  "a/./b", "C:x",  "C:",       "a\\b",      "CON",
      "nul.txt", "aux",   "Com1", "lpt9.log", "COM\u00B9", "con .txt",
      "CONIN$",  "a:b",   "a.",   "a ",       "a<b",       "a>b",
      "a\"b",    "a|b",   "a?b",  "a*b",      "a\tb",      std::string("a\0b", 3),
      "x/a\x1f",
  };
  for (const auto& name : refused) {
    auto result = check_file_name("copy", name);
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error().text(),
              "the clipboard holds a file name that is not allowed: " + name);
  }
}

TEST(CopyDisplayName, NamesTheOneTopLevelEntryOrCountsThem) {
  const std::vector<ClipboardFile> folder = {{"photos", std::nullopt, std::nullopt},
                                             {"photos/a.jpg", 3, std::nullopt},
                                             {"photos/b/c.jpg", 4, std::nullopt}};
  EXPECT_EQ(copy_display_name(folder), "photos");
  const std::vector<ClipboardFile> two = {{"a.txt", 1, std::nullopt}, {"b.txt", 2, std::nullopt}};
  EXPECT_EQ(copy_display_name(two), "2 items");
  EXPECT_EQ(copy_display_name({}), "0 items");
}

}  // namespace
}  // namespace velkaro::daemon::files
