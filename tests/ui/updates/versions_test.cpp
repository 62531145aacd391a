#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/updates/base64.hpp"
#include "ui/updates/release_text.hpp"
#include "ui/updates/semver.hpp"

namespace velkaro::ui::updates {
namespace {

TEST(SemVer, ReadsOnlyTheStrictSyntax) {
  const std::string forty(40, '9');
  struct Case {
    std::string text;
    bool reads;
  } cases[] = {
      {"0.0.0", true},
      {"1.2.3-alpha.1+build.5", true},
      {"1.0.0-alpha-1.x-y", true},
      {"1.0.0+001.sha-5", true},  // build identifiers may start with 0
      {"18446744073709551615.0.0", true},
      {"1.0.0-" + forty, true},  // numeric pre-release of any length
      {"v1.2.3", false},
      {"01.2.3", false},
      {"1.02.3", false},
      {"1.2.03", false},
      {"1.0.0-01", false},
      {" 1.2.3", false},
      {"1.2.3 ", false},
      {"1.2", false},
      {"1.2.3.4", false},
      {"1.2.3-", false},
      {"1.2.3+", false},
      {"1.2.3-a..b", false},
      {"1.2.3-a_b", false},
      {"1.2.3+a+b", false},
      {"18446744073709551616.0.0", false},
      {forty + ".0.0", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_semver(c.text).has_value(), c.reads) << c.text;
  }
}

// Each list is in ascending order; every pair is checked both ways.
TEST(SemVer, OrdersTotallySoOnlyEqualTextsAreEqual) {
  const std::vector<std::string> ascending = {
      "0.9.6",
      "0.9.7",
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.1",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-beta.99999999999999999999999999999999999999",
      "1.0.0-beta.100000000000000000000000000000000000000",
      "1.0.0-beta.x",
      "1.0.0-rc.1",
      "1.0.0",
      "1.0.0+1",
      "1.0.0+01",
      "1.0.0+build",
      "1.0.0+build.5",
      "1.0.0+build.6",
      "1.0.0+build.6.a",
      "1.2.0",
      "1.2.0+build.5",
      "1.10.0",
      "18446744073709551615.0.0",
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const auto a = parse_semver(ascending[i]);
      const auto b = parse_semver(ascending[j]);
      ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[j];
      EXPECT_EQ(compare_semver(*a, *b), i <=> j) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(SemVer, BelowNeedsAThresholdAndTwoReadableVersions) {
  struct Case {
    std::string version;
    std::optional<std::string> threshold;
    bool below;
  } cases[] = {
      {"1.0.0-beta.2", "1.0.0", true},
      {"1.0.0-beta.2", "1.0.0-beta.11", true},
      {"1.0.0-beta.2", "1.0.0-beta.1", false},
      {"0.9.6", "0.9.6", false},
      {"0.9.6", std::nullopt, false},
      {"0.9.6", "v1.0.0", false},
      {"garbage", "1.0.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version_below(c.version, c.threshold), c.below)
        << c.version << " < " << c.threshold.value_or("(none)");
  }
}

TEST(Base64, DecodesOnlyCanonicalText) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")},
      {"+/8=", std::string("\xfb\xff")},
      {"Zh==", std::nullopt},  // stray bits after one byte
      {"Zm9=", std::nullopt},  // stray bits after two bytes
      {"Zg", std::nullopt},    // padding missing
      {"Zg=", std::nullopt},
      {"Z===", std::nullopt},
      {"Zg==Zg==", std::nullopt},  // padding inside
      {"Zg=a", std::nullopt},
      {"Zm 9", std::nullopt},
      {"Zm-_", std::nullopt},  // the URL alphabet is not this one
      {"Zm9v\n", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_base64(c.text);
    if (c.bytes) {
      ASSERT_TRUE(decoded) << c.text << ": " << decoded.error().text();
      EXPECT_EQ(*decoded, *c.bytes) << c.text;
    } else {
      EXPECT_FALSE(decoded) << c.text;
    }
  }
}

TEST(ReleaseText, TrimsUnicodeWhiteSpaceThenNeedsBase64OfUtf8) {
  struct Case {
    std::string text;
    std::string result;  // the text, or the start of the failure
    bool ok;
  } cases[] = {
      {"aMOk", "h\xc3\xa4", true},
      {" \t\r\naMOk\n\n", "h\xc3\xa4", true},
      {"\xe2\x80\x83"
       "aMOk"
       "\xc2\xa0",
       "h\xc3\xa4", true},  // em space, no-break space
      {"aM Ok", "not base64: ", false},
      {"Zh==", "not base64: ", false},  // stray bits
      {"/w==", "not text: ", false},    // 0xFF
      {"7aCA", "not text: ", false},    // an encoded surrogate
  };
  for (const auto& c : cases) {
    const auto decoded = decode_release_text(c.text);
    if (c.ok) {
      ASSERT_TRUE(decoded) << c.text << ": " << decoded.error().text();
      EXPECT_EQ(*decoded, c.result);
    } else {
      ASSERT_FALSE(decoded) << c.text;
      EXPECT_TRUE(decoded.error().text().starts_with(c.result)) << decoded.error().text();
    }
  }
}

}  // namespace
}  // namespace velkaro::ui::updates
