// "HTML Format" blocks: ours read back, blocks as browsers and office
// programs write them, and blocks whose offsets do not fit their bytes.

#include "core/platform/html_format.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkaro::core::platform {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(HtmlFormat, BuiltBlockHasVersionHeaderAndReadsBack) {
  for (std::string_view fragment : {"<b>Grüße</b> & <i>ok</i>", "", "<!--StartFragment-->"}) {
    const auto block = build_html_format(fragment);
    const std::string text(block.begin(), block.end());
    EXPECT_TRUE(text.starts_with("Version:0.9\r\nStartHTML:")) << text;
    EXPECT_EQ(block.back(), 0);
    EXPECT_EQ(read_html_fragment(block), std::string(fragment));
  }
}

TEST(HtmlFormat, BuiltOffsetsPointAtTheirParts) {
  const auto block = build_html_format("<p>x</p>");
  const std::string text(block.begin(), block.end() - 1);
  auto offset = [&](std::string_view name) {
    const auto at = text.find(std::string(name) + ":") + name.size() + 1;
    return std::stoul(text.substr(at, 10));
  };
  EXPECT_EQ(text.substr(offset("StartHTML"), 6), "<html>");
  EXPECT_EQ(offset("EndHTML"), text.size());
  EXPECT_EQ(text.substr(offset("StartFragment"), offset("EndFragment") - offset("StartFragment")),
            "<p>x</p>");
}

TEST(HtmlFormat, ReadsBlocksAsOtherProgramsWriteThem) {
  struct Case {
    const char* what;
    std::string block;
    std::string fragment;
  };
  const std::vector<Case> cases = {
      {"chromium, CRLF and a SourceURL line",
       "Version:0.9\r\nStartHTML:0000000145\r\nEndHTML:0000000243\r\nStartFragment:0000000181\r\n"
       "EndFragment:0000000207\r\nSourceURL:https://example.org/page?a=1\r\n"
       "<html>\r\n<body>\r\n<!--StartFragment--><p>Grüße <b>bold</b></p><!--EndFragment-->\r\n"
       "</body>\r\n</html>",
       "<p>Grüße <b>bold</b></p>"},
      {"eight-digit offsets, a comment inside the fragment, a trailing NUL",
       std::string("Version:0.9\r\nStartHTML:00000097\r\nEndHTML:00000206\r\nStartFragment:00000131"
                   "\r\nEndFragment:00000170\r\n<html><body>\r\n<!--StartFragment--><!-- a comment "
                   "--><span>x&nbsp;y</span><!--EndFragment-->\r\n</body>\r\n</html>") +
           '\0',
       "<!-- a comment --><span>x&nbsp;y</span>"},
      {"version 1.0 without context, LF lines",
       "Version:1.0\nStartHTML:-1\nEndHTML:-1\nStartFragment:000076\nEndFragment:000087\n"
       "<i>only</i>",
       "<i>only</i>"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_html_fragment(bytes(c.block)), c.fragment) << c.what;
}

TEST(HtmlFormat, BadlyWrittenBlocksAreAbsent) {
  const std::string body = "<html><body><!--StartFragment-->x<!--EndFragment--></body></html>";
  auto block = [&](std::string header) { return bytes(header + body); };
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"end past the block", block("StartFragment:40\r\nEndFragment:9999\r\n")},
      {"start past the block", block("StartFragment:9999\r\nEndFragment:9999\r\n")},
      {"start after end", block("StartFragment:70\r\nEndFragment:60\r\n")},
      {"fragment inside the header", block("StartFragment:2\r\nEndFragment:60\r\n")},
      {"no fragment offsets", block("Version:0.9\r\nStartHTML:0\r\n")},
      {"offset not a number", block("StartFragment:4x\r\nEndFragment:60\r\n")},
      {"negative fragment offset", block("StartFragment:-1\r\nEndFragment:60\r\n")},
      {"StartHTML after StartFragment",
       block("StartHTML:70\r\nStartFragment:40\r\nEndFragment:60\r\n")},
      {"EndHTML before EndFragment", block("EndHTML:50\r\nStartFragment:40\r\nEndFragment:60\r\n")},
      {"EndHTML past the block", block("EndHTML:999\r\nStartFragment:40\r\nEndFragment:60\r\n")},
      {"fragment not UTF-8", bytes("StartFragment:34\r\nEndFragment:36\r\n<\xC3\x28>")},
      {"empty block", {}},
  };
  for (const auto& [what, b] : cases) EXPECT_EQ(read_html_fragment(b), std::nullopt) << what;
}

}  // namespace
}  // namespace velkaro::core::platform
