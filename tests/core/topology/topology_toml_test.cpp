#include "core/topology/topology_toml.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace velkaro::core {
namespace {

constexpr std::string_view kHeader = "active_machine = 3\ncursor_x = -10\ncursor_y = 20\n";

// One display 7 whose right edge (as written by `right`) and left edge are given.
std::string with_display(std::string_view fields, std::string_view right = "\"Boundary\"") {
  return std::string(kHeader) + "[monitors.7]\n" + std::string(fields) +
         "\n[monitors.7.edges]\ntop = \"Boundary\"\nbottom = \"Boundary\"\n"
         "left = { Boundary = {} }\nright = " +
         std::string(right) + "\n";
}

constexpr std::string_view kFields =
    "id = 7\nmachine_id = 0\nname = 'Main'\nx = 0\ny = 0\nwidth = 1920\nheight = 1080\n"
    "scale = 1.25";

std::string fields_with(std::string_view key, std::string_view value) {
  std::string out;
  std::string_view rest = kFields;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.starts_with(std::string(key) + " =")) {
      out += std::string(key) + " = " + std::string(value);
    } else {
      out += line;
    }
    out += '\n';
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  return out;
}

const std::string kPortal =
    "{ Portal = { target_monitor = 9, target_edge = \"Left\", offset = 0.0, length = 1 } }";

struct TomlCase {
  std::string name;
  std::string text;
  std::string fault;  // empty: the text loads; else a part of the error's text
};

class ParseTopologyTomlTest : public ::testing::TestWithParam<TomlCase> {};

TEST_P(ParseTopologyTomlTest, LoadsOrRefusesTheWholeFile) {
  const auto& c = GetParam();
  auto parsed = parse_topology_toml(c.text);
  if (c.fault.empty()) {
    ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
    return;
  }
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().kind(), CoreErrorKind::kConfig);
  EXPECT_TRUE(parsed.error().display().starts_with("Configuration error: Failed to parse config: "))
      << parsed.error().display();
  EXPECT_NE(parsed.error().display().find(c.fault), std::string::npos) << parsed.error().display();
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ParseTopologyTomlTest,
    ::testing::Values(
        TomlCase{"Complete", with_display(kFields, kPortal), ""},
        TomlCase{"EmptyMonitors", std::string(kHeader) + "monitors = {}\n", ""},
        TomlCase{"UnknownKeysIgnored",
                 "extra = [1, 'two']\n" + with_display(std::string(kFields) + "\nnote = { a = 1 }"),
                 ""},
        TomlCase{"IntegersForFloats", with_display(fields_with("scale", "2")), ""},
        TomlCase{"PositionalPortal",
                 with_display(kFields, "{ Portal = [9, \"Right\", 0.25, 0.5] }"), ""},
        TomlCase{"PositionalMonitorAndEdges",
                 std::string(kHeader) +
                     "monitors = { 7 = [7, 0, 'M', 0, 0, 10, 10, 1.0, "
                     "['Boundary', 'Boundary', 'Boundary', { Boundary = [] }], 'extra'] }\n",
                 ""},
        TomlCase{"TableSide",
                 with_display(kFields,
                              "{ Portal = { target_monitor = 9, target_edge = { "
                              "Top = {} }, offset = 0, length = 1 } }"),
                 ""},
        TomlCase{"Empty", "", "missing field `monitors`"},
        TomlCase{"NotToml", "monitors = {", "Failed to parse config: "},
        TomlCase{"DuplicateKey", std::string(kHeader) + "cursor_x = 1\nmonitors = {}\n",
                 "Failed to parse config: "},
        TomlCase{"FloatForX", with_display(fields_with("x", "1.5")), "`x`"},
        TomlCase{"StringForX", with_display(fields_with("x", "'1'")), "`x`"},
        TomlCase{"NegativeWidth", with_display(fields_with("width", "-1")), "`width`"},
        TomlCase{"WidthPastU32", with_display(fields_with("height", "4294967296")), "`height`"},
        TomlCase{"NegativeActiveMachine",
                 "active_machine = -1\ncursor_x = 0\ncursor_y = 0\nmonitors = {}\n",
                 "`active_machine`"},
        TomlCase{"CursorPastI32",
                 "active_machine = 0\ncursor_x = 2147483648\ncursor_y = 0\nmonitors = {}\n",
                 "`cursor_x`"},
        TomlCase{"MissingName",
                 with_display("id = 7\nmachine_id = 0\nx = 0\ny = 0\nwidth = 1\nheight = 1\n"
                              "scale = 1.0"),
                 "missing field `name`"},
        TomlCase{"PortalWithoutItsRecord", with_display(kFields, "\"Portal\""), "`Portal`"},
        TomlCase{"EmptyEdgeTable", with_display(kFields, "{}"), "exactly one entry"},
        TomlCase{"BothVariants", with_display(kFields, "{ Boundary = {}, Portal = {} }"),
                 "exactly one entry"},
        TomlCase{"BoundaryHoldingAValue", with_display(kFields, "{ Boundary = 1 }"), "Boundary"},
        TomlCase{"UnknownVariant", with_display(kFields, "\"boundary\""), "unknown variant"},
        TomlCase{"LowerCaseSide",
                 with_display(kFields,
                              "{ Portal = { target_monitor = 9, target_edge = \"left\", "
                              "offset = 0.0, length = 1.0 } }"),
                 "unknown variant `left`"},
        TomlCase{"ShortPositionalPortal", with_display(kFields, "{ Portal = [9, \"Left\", 0.0] }"),
                 "invalid length 3"},
        TomlCase{"MonitorsAsArray", std::string(kHeader) + "monitors = []\n", "`monitors`"},
        TomlCase{"DisplayKeyNotANumber", std::string(kHeader) + "[monitors.main]\nid = 1\n",
                 "display key `main`"},
        // A header whose key begins with neither a bare key character nor a
        // quote stops the TOML library itself, so it never reaches it.
        TomlCase{"HeaderKeyOfPunctuation", std::string(kHeader) + "[;o]\n",
                 "expected bare key starting character or string delimiter, saw ';' at line 4 "
                 "column 2"},
        TomlCase{"ArrayHeaderKeyOfPunctuation", "# [=] in a comment is no header\n[[ =]]\n",
                 "saw '=' at line 2 column 4"},
        TomlCase{"HeaderAfterAMultiLineString", "note = \"\"\"\n[;]\n\"\"\"\n[!]\n",
                 "saw '!' at line 4 column 2"},
        TomlCase{"HeaderKeyOfAControlCharacter", std::string("[\x01]\n"), "saw '\\u{1}'"},
        TomlCase{"HeaderBrokenByALineFeed", "[\n[monitors.7]\n", "saw '\\u{a}' at line 1 column 2"},
        TomlCase{"ThreeBrackets", "[[[a]]]\n", "saw '[' at line 1 column 3"},
        // Beyond ASCII outside strings and comments (never TOML) the library
        // reaches an unreachable point, so such text is refused first.
        TomlCase{"LetterOutsideAString", "a = 1 \xc3\xa9\n",
                 "unexpected character '\xc3\xa9' at line 1 column 7"},
        TomlCase{"ArabicFormAfterAValue",
                 "or0\xef\xbb\xae"
                 "0\n",
                 "unexpected character"},
        TomlCase{"LetterAfterALineEndingBackslash", "a = \"\"\"x \\\n  \xc3\xa9\"\"\"\n",
                 "unexpected character '\xc3\xa9' at line 2 column 3"},
        // A quote right after a value opens no string: the library goes on
        // testing what follows it.
        TomlCase{"LetterAfterAQuoteThatOpensNoString", "eit_a= -1'c\xc6\xa7\x02",
                 "unexpected character '\xc6\xa7' at line 1 column 12"},
        // A date, a space and one digit: the library asserts that more of
        // a time follows, wherever a value begins.
        TomlCase{"DateThenALoneDigit", "a = 2000-01-01 1\n",
                 "could not determine value type at line 1 column 5"},
        TomlCase{"DateThenALoneDigitInAnArray", "a = [\n 1,\n 2_000-01-0! 1]\n",
                 "could not determine value type at line 3 column 2"},
        TomlCase{"DateThenALoneDigitInAnInlineTable", "a = { b = 2000-0e-01 1\r\n}",
                 "could not determine value type at line 1 column 11"},
        TomlCase{"DateThenTwoDigits", "a = 2000-01-01 12\n", "could not determine value type"},
        TomlCase{"DateThenALoneDigitAtTheEnd", "a = 2000-01-01 1",
                 "expected a comment or whitespace, saw '1'"},
        TomlCase{"BraceInAnArray", "a = [1,\n  # c\n }]\n",
                 "unexpected character '}' at line 3 column 2"},
        TomlCase{"LettersInStringsAndComments",
                 "# \xc3\xa9t\xc3\xa9\nnote = 'caf\xc3\xa9'\n" + with_display(kFields, kPortal),
                 ""},
        TomlCase{"LettersInQuotedKeysAndArrays",
                 "notes.\"caf\xc3\xa9\" = [\"\xc3\xa9\", '\xce\xbb', { \"\xd0\xb6\" = 1 }]\n" +
                     with_display(kFields, kPortal),
                 ""},
        // Inside a value that spans lines, a line that begins with `[` is an
        // array, whatever follows it.
        TomlCase{"NestedArrayLines",
                 "extra = [\n  [+1, 2],\n  [{ a = 1 }],\n]\n" + with_display(kFields, kPortal),
                 ""}),
    [](const auto& info) { return info.param.name; });

TEST(ParseTopologyTomlTest, TakesTheValuesAsWritten) {
  auto parsed = parse_topology_toml(with_display(kFields, kPortal));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
  EXPECT_EQ(parsed->active_machine, 3u);
  EXPECT_EQ(parsed->cursor_x, -10);
  EXPECT_EQ(parsed->cursor_y, 20);
  ASSERT_EQ(parsed->monitors.size(), 1u);
  const Monitor& m = parsed->monitors.at(MonitorId{7});
  EXPECT_EQ(m.name, "Main");
  EXPECT_EQ(m.width, 1920u);
  EXPECT_EQ(m.scale, 1.25);
  EXPECT_EQ(m.edges.left, Edge{Boundary{}});
  EXPECT_EQ(m.edges.right, Edge{(Portal{MonitorId{9}, EdgeSide::Left, 0.0, 1.0})});
}

TEST(ParseTopologyTomlTest, AScaleThatIsNotANumberIsReadAsOne) {
  auto parsed = parse_topology_toml(with_display(fields_with("scale", "nan")));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
  EXPECT_EQ(parsed->monitors.at(MonitorId{7}).scale, 1.0);
}

TEST(ParseTopologyTomlTest, TextThatIsNotUtf8IsAnInputError) {
  auto parsed = parse_topology_toml(std::string(kHeader) + "monitors = {}\n# \xff\n");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().kind(), CoreErrorKind::kIo);
}

}  // namespace
}  // namespace velkaro::core
