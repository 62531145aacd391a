// The daemon child's output as it reaches the program's own: cut into lines
// as the bytes arrive, then decoded and cleaned before it is written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/daemon_process/sidecar_output.hpp"
#include "ui/shell/child_output_lines.hpp"

namespace velkaro::ui::daemon_process {
namespace {

struct OutputLineCase {
  std::string name;
  std::string bytes;
  std::string shown;
};
class SidecarOutputLine : public ::testing::TestWithParam<OutputLineCase> {};

TEST_P(SidecarOutputLine, IsDecodedTrimmedAndFreeOfControls) {
  EXPECT_EQ(sidecar_output_line(GetParam().bytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SidecarOutputLine,
    ::testing::Values(
        OutputLineCase{"Plain", "Velkaro Daemon starting...",
                       "[velkarod] Velkaro Daemon starting..."},
        OutputLineCase{"Empty", "", "[velkarod] "},
        OutputLineCase{"TrailingWhiteSpaceAndCarriageReturn", "ready \t\r", "[velkarod] ready"},
        OutputLineCase{"UnicodeWhiteSpaceAtTheEnd", "ready\xe3\x80\x80", "[velkarod] ready"},
        OutputLineCase{"LeadingWhiteSpaceStays", "  indented", "[velkarod]   indented"},
        OutputLineCase{"TabInsideStays", "a\tb", "[velkarod] a\tb"},
        // A peer's name with a colour sequence and a broken byte.
        OutputLineCase{"EscapeAndInvalidByte", "h\xc3\xa9llo\xff\x1b[31m  ",
                       "[velkarod] h\xc3\xa9llo\xef\xbf\xbd\xef\xbf\xbd[31m"},
        OutputLineCase{"OtherControls",
                       std::string("a\0b\x07"
                                   "c\x08\x7f",
                                   7),
                       "[velkarod] a\xef\xbf\xbd"
                       "b\xef\xbf\xbd"
                       "c\xef\xbf\xbd\x7f"},
        // One U+FFFD for the broken start of a three-byte sequence.
        OutputLineCase{"TruncatedSequence", "ab\xe2\x82", "[velkarod] ab\xef\xbf\xbd"},
        OutputLineCase{"EncodedSurrogate", "\xed\xa0\x80",
                       "[velkarod] \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}),
    [](const auto& info) { return info.param.name; });

TEST(SidecarExit, NamesTheCodeOrNone) {
  EXPECT_EQ(exit_code_text({1, std::nullopt}), "Some(1)");
  EXPECT_EQ(exit_code_text({0, std::nullopt}), "Some(0)");
  EXPECT_EQ(exit_code_text({-1073741510, std::nullopt}), "Some(-1073741510)");
  EXPECT_EQ(exit_code_text({std::nullopt, 9}), "None");
}

using shell::ChildOutputLines;
using Lines = std::vector<std::string>;

TEST(ChildOutputLines, CutsAtLineFeedsAcrossReads) {
  ChildOutputLines lines;
  EXPECT_EQ(lines.feed("one\ntw"), Lines{"one"});
  EXPECT_EQ(lines.feed("o"), Lines{});
  EXPECT_EQ(lines.feed("\n\nthree\r\nfour"), (Lines{"two", "", "three\r"}));
  EXPECT_EQ(lines.finish(), "four");
  EXPECT_EQ(lines.finish(), std::nullopt);
}

TEST(ChildOutputLines, HandsOnALineOverTheCapInPieces) {
  ChildOutputLines lines(4);
  EXPECT_EQ(lines.feed("abcdefghij"), (Lines{"abcd", "efgh"}));
  EXPECT_EQ(lines.feed("\n"), Lines{"ij"});
  // Exactly the cap is one line, whichever read brings its line feed.
  EXPECT_EQ(lines.feed("wxyz"), Lines{});
  EXPECT_EQ(lines.feed("\n"), Lines{"wxyz"});
  EXPECT_EQ(lines.feed("1234\n"), Lines{"1234"});
  EXPECT_EQ(lines.finish(), std::nullopt);
}

}  // namespace
}  // namespace velkaro::ui::daemon_process
