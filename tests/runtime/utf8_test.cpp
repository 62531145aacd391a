#include "runtime/utf8.hpp"

#include <string>

#include <gtest/gtest.h>

namespace velkaro::runtime {
namespace {

using Status = Utf8Step::Status;

struct DecodeCase {
  std::string name;
  std::string bytes;
  Status status;
  char32_t code_point;  // when valid
  std::size_t length;
  std::size_t fault_at;  // when not valid
};

class Utf8DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8DecodeTest, GivesTheCodePointOrWhereTheSequenceBroke) {
  const auto& c = GetParam();
  const auto step = decode_utf8(c.bytes);
  EXPECT_EQ(step.status, c.status);
  EXPECT_EQ(step.length, c.length);
  if (c.status == Status::kValid) {
    EXPECT_EQ(step.code_point, c.code_point);
  } else {
    EXPECT_EQ(step.fault_at, c.fault_at);
  }
  EXPECT_EQ(is_valid_utf8(c.bytes), c.status == Status::kValid && c.length == c.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8DecodeTest,
    ::testing::Values(
        DecodeCase{"Ascii", "a", Status::kValid, U'a', 1, 0},
        DecodeCase{"TwoBytes", "\xc3\xa9", Status::kValid, U'\u00e9', 2, 0},
        DecodeCase{"ThreeBytes", "\xe2\x82\xac", Status::kValid, U'\u20ac', 3, 0},
        DecodeCase{"FourBytes", "\xf0\x9f\x98\x80", Status::kValid, U'\U0001F600', 4, 0},
        DecodeCase{"LargestCodePoint", "\xf4\x8f\xbf\xbf", Status::kValid, U'\U0010FFFF', 4, 0},
        DecodeCase{"StrayContinuation", "\x80", Status::kInvalid, 0, 1, 0},
        DecodeCase{"OverlongTwoBytes", "\xc0\x80", Status::kInvalid, 0, 1, 0},
        DecodeCase{"OverlongThreeBytes", "\xe0\x80\x80", Status::kInvalid, 0, 1, 1},
        DecodeCase{"EncodedSurrogate", "\xed\xa0\x80", Status::kInvalid, 0, 1, 1},
        DecodeCase{"PastTheLastCodePoint", "\xf4\x90\x80\x80", Status::kInvalid, 0, 1, 1},
        DecodeCase{"NoSuchLeadByte", "\xff", Status::kInvalid, 0, 1, 0},
        DecodeCase{"BrokenThirdByte", "\xe2\x82(", Status::kInvalid, 0, 2, 2},
        DecodeCase{"EndsInside", "\xf0\x9f\x98", Status::kTruncated, 0, 3, 3}),
    [](const auto& info) { return info.param.name; });

TEST(Utf8, EncodesEveryLengthAndReadsItBack) {
  for (char32_t c : {U'\u0041', U'\u07ff', U'\u0800', U'\uffff', U'\U00010000', U'\U0010ffff'}) {
    std::string text;
    append_utf8(text, c);
    const auto step = decode_utf8(text);
    ASSERT_TRUE(step.valid());
    EXPECT_EQ(step.code_point, c);
    EXPECT_EQ(step.length, text.size());
  }
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain \xc3\xa9 text"));
  EXPECT_FALSE(is_valid_utf8("plain \xc3"));
}

}  // namespace
}  // namespace velkaro::runtime
