// The notification area's texts cut to their fields, never inside a
// character.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "runtime/utf16.hpp"
#include "ui/shell/windows/tray_text.hpp"

namespace velkaro::ui::shell::windows {
namespace {

// The limits leave the NUL its place in the system's fields.
static_assert(std::size(NOTIFYICONDATAW{}.szTip) == kTooltipUnits + 1);
static_assert(std::size(NOTIFYICONDATAW{}.szInfoTitle) == kBalloonTitleUnits + 1);
static_assert(std::size(NOTIFYICONDATAW{}.szInfo) == kBalloonBodyUnits + 1);

struct CutCase {
  const char* name;
  std::string text;
  std::size_t limit;
  std::u16string expected;
};

TEST(Utf16CutTest, KeepsWholeCharactersWithinTheLimit) {
  const std::string face = "\xF0\x9F\x98\x80";  // U+1F600, two units
  const std::u16string face16 = u"\U0001F600";
  const CutCase cases[] = {
      {"short text unchanged", "Velkaro · off", 127, u"Velkaro · off"},
      {"exactly the limit", "abcd", 4, u"abcd"},
      {"one unit over", "abcde", 4, u"abcd"},
      {"two-byte UTF-8 is one unit", "··········", 3, u"···"},
      {"pair that would straddle the cut goes whole", "abc" + face, 4, u"abc"},
      {"pair that fits exactly stays", "ab" + face, 4, u"ab" + face16},
      {"pairs only, odd limit", face + face + face, 5, face16 + face16},
      {"limit zero", "abc", 0, u""},
      {"broken bytes become one replacement each",
       "a\xFF"
       "b",
       3, u"a\uFFFDb"},
      {"a long peer name cut to the tooltip", std::string(200, 'x'), kTooltipUnits,
       std::u16string(kTooltipUnits, u'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cut = utf16_cut(c.text, c.limit);
    EXPECT_EQ(cut, c.expected);
    EXPECT_LE(cut.size(), c.limit);
  }
}

TEST(Utf16CutTest, NeverEndsOnAHalfPairAtAnyLimit) {
  std::string text = "Velkaro · waiting for ";
  for (int i = 0; i < 70; ++i) text += "\xF0\x9F\x96\xA5";  // U+1F5A5
  const std::size_t whole = runtime::utf8_to_utf16(text).size();
  for (std::size_t limit = 0; limit <= kBalloonBodyUnits; ++limit) {
    const auto cut = utf16_cut(text, limit);
    ASSERT_LE(cut.size(), limit);
    EXPECT_TRUE(runtime::is_valid_utf16(cut)) << "limit " << limit;
    // At most the one unit of a pair is given up.
    EXPECT_GE(cut.size() + 1, std::min(limit, whole)) << "limit " << limit;
  }
}

}  // namespace
}  // namespace velkaro::ui::shell::windows
