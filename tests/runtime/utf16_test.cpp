#include "runtime/utf16.hpp"

#include <gtest/gtest.h>

namespace velkaro::runtime {
namespace {

struct Utf16Case {
  std::string name;
  std::u16string utf16;
  std::string utf8;
};

class FromUtf16 : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(FromUtf16, KeepsValidTextAndReplacesLoneSurrogates) {
  const auto& c = GetParam();
  EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8);
  // Valid exactly when nothing had to be replaced.
  EXPECT_EQ(is_valid_utf16(c.utf16), c.utf8.find("\xef\xbf\xbd") == std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FromUtf16,
    ::testing::Values(
        Utf16Case{"Empty", u"", ""}, Utf16Case{"Ascii", u"abc", "abc"},
        Utf16Case{"TwoAndThreeBytes", u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
        Utf16Case{"Pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
        Utf16Case{"LastBeforeSurrogates", u"\ud7ff\ue000", "\xed\x9f\xbf\xee\x80\x80"},
        Utf16Case{"LoneHigh", std::u16string{u'a', 0xD83D, u'b'},
                  "a\xef\xbf\xbd"
                  "b"},
        Utf16Case{"LoneLow", std::u16string{0xDE00, u'x'}, "\xef\xbf\xbdx"},
        Utf16Case{"HighAtEnd", std::u16string{u'x', 0xD800}, "x\xef\xbf\xbd"},
        Utf16Case{"LowThenHighIsTwoLones", std::u16string{0xDC00, 0xD800},
                  "\xef\xbf\xbd\xef\xbf\xbd"},
        Utf16Case{"TwoHighsThenLow", std::u16string{0xD83D, 0xD83D, 0xDE00},
                  "\xef\xbf\xbd\xf0\x9f\x98\x80"},
        Utf16Case{"EmbeddedNul", std::u16string{u'a', 0, u'b'}, std::string("a\0b", 3)}),
    [](const auto& info) { return info.param.name; });

class FromUtf8 : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(FromUtf8, KeepsValidTextAndReplacesEachBrokenSequenceOnce) {
  const auto& c = GetParam();
  EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16);
}

constexpr char16_t kR = 0xFFFD;

INSTANTIATE_TEST_SUITE_P(
    Cases, FromUtf8,
    ::testing::Values(Utf16Case{"Ascii", u"abc", "abc"},
                      Utf16Case{"AllLengths", u"\u00e9\u20ac\U0001F600",
                                "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
                      Utf16Case{"Largest", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
                      Utf16Case{"StrayContinuation", std::u16string{u'a', kR, u'b'},
                                "a\x80"
                                "b"},
                      Utf16Case{"OverlongSlash", std::u16string{kR, kR}, "\xc0\xaf"},
                      Utf16Case{"OverlongThreeBytes", std::u16string{kR, kR, kR}, "\xe0\x80\xaf"},
                      Utf16Case{"EncodedSurrogate", std::u16string{kR, kR, kR}, "\xed\xa0\x80"},
                      Utf16Case{"PastLargest", std::u16string{kR, kR, kR, kR}, "\xf4\x90\x80\x80"},
                      Utf16Case{"TruncatedAtEnd", std::u16string{u'x', kR}, "x\xe2\x82"},
                      Utf16Case{"TruncatedThenAscii", std::u16string{kR, u'a'},
                                "\xf0\x9f\x98"
                                "a"},
                      Utf16Case{"InvalidLead", std::u16string{kR, u'z'},
                                "\xff"
                                "z"}),
    [](const auto& info) { return info.param.name; });

TEST(Utf16, RoundTripsEveryScalarValueOnce) {
  std::u16string all;
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      all += static_cast<char16_t>(c);
    } else {
      all += static_cast<char16_t>(0xD800 | ((c - 0x10000) >> 10));
      all += static_cast<char16_t>(0xDC00 | ((c - 0x10000) & 0x3FF));
    }
  }
  EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(all)), all);
}

}  // namespace
}  // namespace velkaro::runtime
