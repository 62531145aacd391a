#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ipc/json/errors.hpp"
#include "ipc/json/record.hpp"
#include "ipc/json/text_reader.hpp"
#include "ipc/json/value.hpp"
#include "ipc/json/writer.hpp"

namespace velkaro::ipc::json {
namespace {

// "OK <compact>" or "ERR <error>", the way ipc-codec prints a text.
std::string through_tree(std::string_view text) {
  auto v = parse_json(text);
  if (!v) return "ERR " + v.error().text();
  return "OK " + to_compact(*v);
}

struct TextCase {
  std::string name;
  std::string input;
  std::string expected;
};

class NumberFormTest : public testing::TestWithParam<TextCase> {};

TEST_P(NumberFormTest, ReadsAndWritesTheFixedLayout) {
  EXPECT_EQ(through_tree(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberFormTest,
    testing::Values(
        TextCase{"SmallIntegers", "[0,1,-2,42]", "OK [0,1,-2,42]"},
        TextCase{"LargestU64", "18446744073709551615", "OK 18446744073709551615"},
        TextCase{"BeyondU64BecomesFloat", "18446744073709551616", "OK 1.8446744073709552e19"},
        TextCase{"SmallestI64", "-9223372036854775808", "OK -9223372036854775808"},
        TextCase{"BelowI64BecomesFloat", "-9223372036854775809", "OK -9.223372036854776e18"},
        // No fraction and no exponent: the integer 0.
        TextCase{"NegativeZeroInteger", "-0", "OK 0"},
        TextCase{"NegativeZeroFloat", "-0.0", "OK -0.0"},
        TextCase{"WholeFloatKeepsPoint", "2.0", "OK 2.0"},
        TextCase{"ExponentMakesFloat", "2e1", "OK 20.0"},
        TextCase{"SixteenDigitsPlain", "1e15", "OK 1000000000000000.0"},
        TextCase{"SeventeenDigitsExponent", "1e16", "OK 1e16"},
        TextCase{"InnerPoint", "12.34", "OK 12.34"}, TextCase{"Quarter", "0.25", "OK 0.25"},
        TextCase{"FourZerosAfterPoint", "0.00001", "OK 0.00001"},
        TextCase{"SmallExponent", "0.000001", "OK 1e-6"},
        TextCase{"LargeWithFraction", "1.5e300", "OK 1.5e300"},
        TextCase{"SmallestSubnormal", "5e-324", "OK 5e-324"},
        TextCase{"UnderflowToZero", "1e-400", "OK 0.0"},
        TextCase{"UnderflowToNegativeZero", "-1e-400", "OK -0.0"},
        TextCase{"Overflow", "1e400", "ERR number out of range at line 1 column 5"},
        TextCase{"IssueExample",
                 "[1,-2,2.0,1e16,1e15,0.00001,1e-6,-0.0,5e-324,18446744073709551616]",
                 "OK [1,-2,2.0,1e16,1000000000000000.0,0.00001,1e-6,-0.0,5e-324,"
                 "1.8446744073709552e19]"}),
    [](const auto& info) { return info.param.name; });

TEST(NumberWriterTest, NonFiniteIsNull) {
  std::string out;
  Writer w(out);
  w.begin_array();
  w.f64(std::numeric_limits<double>::infinity());
  w.f64(-std::numeric_limits<double>::infinity());
  w.f64(std::nan(""));
  w.end_array();
  EXPECT_EQ(out, "[null,null,null]");
}

class EscapeTest : public testing::TestWithParam<TextCase> {};

TEST_P(EscapeTest, RoundTripsThroughTheFixedEscapes) {
  EXPECT_EQ(through_tree(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, EscapeTest,
    testing::Values(TextCase{"QuoteBackslashNewlineAndControl", R"("a\"b\\c\nd\u0001")",
                             R"(OK "a\"b\\c\nd\u0001")"},
                    TextCase{"ShortEscapes", R"("\b\f\n\r\t")", R"(OK "\b\f\n\r\t")"},
                    TextCase{"SlashAndDelUnchanged", "\"\\/\x7f\"", "OK \"/\x7f\""},
                    TextCase{"NonAsciiUnchanged", R"("\u00e9\ud83d\ude00ü")", "OK \"é😀ü\""},
                    TextCase{"OtherControlsAsHex", R"("\u001f\u000b")", R"(OK "\u001f\u000b")"}),
    [](const auto& info) { return info.param.name; });

class SyntaxErrorTest : public testing::TestWithParam<TextCase> {};

TEST_P(SyntaxErrorTest, ReportsTheFaultWithItsPlace) {
  EXPECT_EQ(through_tree(GetParam().input), "ERR " + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, SyntaxErrorTest,
    testing::Values(
        TextCase{"Empty", "", "EOF while parsing a value at line 1 column 0"},
        TextCase{"OnlyLineFeeds", "\n\n", "EOF while parsing a value at line 3 column 0"},
        TextCase{"UnclosedList", "[1,2", "EOF while parsing a list at line 1 column 4"},
        TextCase{"ListAfterComma", "[1,", "EOF while parsing a value at line 1 column 3"},
        TextCase{"UnclosedObject", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        TextCase{"ObjectAfterKey", "{\"a\"", "EOF while parsing an object at line 1 column 4"},
        TextCase{"UnclosedString", "\"ab", "EOF while parsing a string at line 1 column 3"},
        TextCase{"NumberKey", "{1:2}", "key must be a string at line 1 column 2"},
        TextCase{"MissingColon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
        TextCase{"ListMissingComma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        TextCase{"ObjectMissingComma", "{\"a\":1 \"b\":2}",
                 "expected `,` or `}` at line 1 column 8"},
        TextCase{"TrailingCommaList", "[1,]", "trailing comma at line 1 column 4"},
        TextCase{"TrailingCommaObject", "{\"a\":1,}", "trailing comma at line 1 column 8"},
        TextCase{"TrailingCharacters", "{} x", "trailing characters at line 1 column 4"},
        TextCase{"SecondValue", "1\n2", "trailing characters at line 2 column 1"},
        TextCase{"NotAValue", "?", "expected value at line 1 column 1"},
        TextCase{"BadLiteral", "nulx", "expected ident at line 1 column 4"},
        TextCase{"LoneMinus", "[-]", "invalid number at line 1 column 3"},
        TextCase{"LeadingZero", "01", "invalid number at line 1 column 2"},
        TextCase{"PointWithoutDigits", "1.x", "invalid number at line 1 column 3"},
        TextCase{"ExponentWithoutDigits", "1e]", "invalid number at line 1 column 3"},
        TextCase{"ControlInString", "\"a\x01\"",
                 "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                 "column 3"},
        TextCase{"BadEscape", R"("\x")", "invalid escape at line 1 column 3"},
        TextCase{"BadHexDigit", R"("\u12g4")", "unexpected end of hex escape at line 1 column 6"},
        TextCase{"NoHexDigits", R"("\uZZZZ")", "unexpected end of hex escape at line 1 column 4"},
        TextCase{"TruncatedUtf8", "\"\xe2\x82", "EOF while parsing a string at line 1 column 3"},
        TextCase{"BrokenUtf8Sequence", "\"\xe2\x28\xa1\"",
                 "invalid unicode code point at line 1 column 3"},
        TextCase{"EncodedSurrogate", "\"\xed\xa0\x80\"",
                 "invalid unicode code point at line 1 column 3"},
        TextCase{"ShortHex", R"("\u12)", "EOF while parsing a string at line 1 column 5"},
        TextCase{"LoneTrailingSurrogate", R"("\udc00")",
                 "lone leading surrogate in hex escape at line 1 column 7"},
        TextCase{"LeadingSurrogateAlone", R"("\ud800x")",
                 "unexpected end of hex escape at line 1 column 8"},
        TextCase{"LeadingSurrogateThenBmp", R"("\ud800\u0041")",
                 "lone leading surrogate in hex escape at line 1 column 13"},
        TextCase{"InvalidUtf8", "\"a\xff\"", "invalid unicode code point at line 1 column 3"},
        TextCase{"OverlongUtf8", "\"\xc0\x80\"", "invalid unicode code point at line 1 column 2"},
        TextCase{"CarriageReturnCountsAsByte", "[\r\n 1,\r\n x]",
                 "expected value at line 3 column 2"}),
    [](const auto& info) { return info.param.name; });

TEST(DepthTest, AcceptsOneHundredTwentySevenLevelsAndRefusesTheNext) {
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_json(ok).has_value());
  std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(through_tree(deep), "ERR recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  objects += "1" + std::string(128, '}');
  EXPECT_EQ(through_tree(objects), "ERR recursion limit exceeded at line 1 column 636");
}

TEST(ValueTreeTest, KeepsRepeatedKeysInOrderAndSurroundingWhitespace) {
  auto v = parse_json(" \t\r\n{\"b\":1,\"a\":2,\"b\":3}\n ");
  ASSERT_TRUE(v.has_value());
  ASSERT_EQ(v->as_object().size(), 3u);
  EXPECT_EQ(v->as_object()[2].key, "b");
  EXPECT_EQ(to_compact(*v), R"({"b":1,"a":2,"b":3})");
}

TEST(IndentedWriterTest, PutsEachMemberOnItsOwnLine) {
  auto v = parse_json(R"({"a":[1,{"b":null}],"c":[],"d":{}})");
  ASSERT_TRUE(v.has_value());
  std::string out;
  Writer w(out, Writer::Style::kIndented);
  w.value(*v);
  EXPECT_EQ(out,
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n  \"c\": [],\n"
            "  \"d\": {}\n}");
}

struct FoundCase {
  std::string name;
  std::string input;
  std::string found;
};

class FoundTextTest : public testing::TestWithParam<FoundCase> {};

TEST_P(FoundTextTest, DescribesWhatWasFound) {
  auto v = parse_json(GetParam().input);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(Found::of(*v).text(), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Found, FoundTextTest,
    testing::Values(FoundCase{"Null", "null", "null"}, FoundCase{"Bool", "true", "boolean `true`"},
                    FoundCase{"Negative", "-3", "integer `-3`"},
                    FoundCase{"WholeFloat", "2.0", "floating point `2.0`"},
                    FoundCase{"StringQuotes", R"("a\"b\\")", R"(string "a\"b\\")"},
                    FoundCase{"StringControlsEscaped", R"("x\n\u001b[31m\u0085")",
                              R"(string "x\n\u{1b}[31m\u{85}")"},
                    FoundCase{"PrintableUnchanged", "\"K\xc3\xb6ln /\"", "string \"Köln /\""},
                    FoundCase{"Array", "[]", "sequence"}, FoundCase{"Object", "{}", "map"}),
    [](const auto& info) { return info.param.name; });

struct IntegerCase {
  std::string name;
  std::string input;
  std::string expected;  // "OK" or the error text
};

class IntegerRangeTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerRangeTest, TreeAndTextAgree) {
  const auto& c = GetParam();
  auto v = parse_json(c.input);
  ASSERT_TRUE(v.has_value());
  auto from_tree = read_integer<std::uint16_t>(*v, "u16");
  EXPECT_EQ(from_tree ? "OK" : from_tree.error().text(), c.expected);
  TextReader reader(c.input);
  auto from_text = reader.read_integer<std::uint16_t>("u16");
  std::string expected_text =
      c.expected == "OK" ? "OK"
                         : c.expected + " at line 1 column " + std::to_string(c.input.size());
  EXPECT_EQ(from_text ? "OK" : from_text.error().text(), expected_text);
}

INSTANTIATE_TEST_SUITE_P(
    U16, IntegerRangeTest,
    testing::Values(
        IntegerCase{"Zero", "0", "OK"}, IntegerCase{"Largest", "65535", "OK"},
        IntegerCase{"TooLarge", "70000", "invalid value: integer `70000`, expected u16"},
        IntegerCase{"Negative", "-1", "invalid value: integer `-1`, expected u16"},
        IntegerCase{"WholeFloat", "2.0", "invalid type: floating point `2.0`, expected u16"},
        IntegerCase{"String", "\"24900\"", "invalid type: string \"24900\", expected u16"},
        IntegerCase{"Null", "null", "invalid type: null, expected u16"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::ipc::json
