// The X11 clipboard reading from an owner of the test's own, which answers
// from a script and misbehaves on request.

#include <gtest/gtest.h>  // before Xlib

#include "clipboard_test_support_x11.hpp"
#include "core/platform/png_codec.hpp"
#include "test_selection_owner.hpp"

namespace velkaro::core::platform {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedAnswer;
using testing::TestSelectionOwner;
using Mode = ScriptedAnswer::Mode;

ScriptedAnswer text(std::string bytes, std::string type = "UTF8_STRING") {
  return {std::move(type), 8, std::move(bytes), Mode::kAnswer};
}

class X11ClipboardOwnerTest : public X11ClipboardTest {
 protected:
  std::unique_ptr<TestSelectionOwner> own(std::map<std::string, ScriptedAnswer> script) {
    const std::uint32_t before = clipboard_->sequence_number();
    auto owner = std::make_unique<TestSelectionOwner>(std::move(script));
    EXPECT_TRUE(wait_until([&] { return clipboard_->sequence_number() > before; }));
    return owner;
  }
};

TEST_F(X11ClipboardOwnerTest, TextWithHtmlAndTextWithImageAtOnce) {
  auto html_owner =
      own({{"UTF8_STRING", text("plain ü")}, {"text/html", text("<b>bold ü</b>", "text/html")}});
  EXPECT_EQ(clipboard_->read_text().value(), "plain ü");
  EXPECT_EQ(clipboard_->read_html().value(), "<b>bold ü</b>");
  EXPECT_EQ(clipboard_->read_image().value(), std::nullopt);
  EXPECT_EQ(clipboard_->read_files().value(), std::nullopt);

  const DecodedImage image{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  const auto png = encode_png_rgba(image).value();
  html_owner.reset();
  auto image_owner = own({{"UTF8_STRING", text("https://example.org/cat.png")},
                          {"image/png", text(std::string(png.begin(), png.end()), "image/png")}});
  EXPECT_EQ(clipboard_->read_text().value(), "https://example.org/cat.png");
  EXPECT_EQ(clipboard_->read_image().value(), image);
}

TEST_F(X11ClipboardOwnerTest, OtherTextFormsAndEncodings) {
  struct Case {
    const char* what;
    std::map<std::string, ScriptedAnswer> script;
    std::optional<std::string> text;
    std::optional<std::string> html;
  };
  const std::vector<Case> cases = {
      {"STRING only, as Latin-1", {{"STRING", text("caf\xE9", "STRING")}}, "café", std::nullopt},
      {"text/plain;charset=utf-8 when UTF8_STRING is not valid UTF-8",
       {{"UTF8_STRING", text("\xFF\xFE")},
        {"text/plain;charset=utf-8", text("ok ü", "text/plain;charset=utf-8")}},
       "ok ü",
       std::nullopt},
      {"HTML in UTF-16 with a byte order mark",
       {{"text/html", text(std::string("\xFF\xFE<\0i\0>\0\xFC\0", 10), "text/html")}},
       std::nullopt,
       "<i>ü"},
      {"HTML that is not UTF-8",
       {{"text/html", text("<i>\xC3", "text/html")}},
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto owner = own(c.script);
    EXPECT_EQ(clipboard_->read_text().value(), c.text) << c.what;
    EXPECT_EQ(clipboard_->read_html().value(), c.html) << c.what;
  }
}

TEST_F(X11ClipboardOwnerTest, OwnerThatNeverAnswersCountsAsAbsentThenRecovers) {
  auto owner = own({{"UTF8_STRING", {"UTF8_STRING", 8, "late", Mode::kNever}}});
  const auto start = std::chrono::steady_clock::now();
  auto read = clipboard_->read_text();
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, std::nullopt);
  EXPECT_GE(waited, 900ms);  // it did wait for the answer
  EXPECT_LT(waited, 10s);    // and then gave up

  owner->set("UTF8_STRING", text("now"));
  EXPECT_EQ(clipboard_->read_text().value(), "now");
}

TEST_F(X11ClipboardOwnerTest, IncrTransfersWholeAndStoppingMidway) {
  std::string big(300'000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  auto owner = own({{"UTF8_STRING", {"UTF8_STRING", 8, big, Mode::kIncr}}});
  EXPECT_EQ(clipboard_->read_text().value(), big);

  owner->set("UTF8_STRING", {"UTF8_STRING", 8, big, Mode::kIncrStopping});
  EXPECT_EQ(clipboard_->read_text().value(), std::nullopt);

  owner->set("UTF8_STRING", text("small again"));
  EXPECT_EQ(clipboard_->read_text().value(), "small again");
}

TEST_F(X11ClipboardOwnerTest, WrongTypeOrFormatIsAbsent) {
  const auto png = encode_png_rgba(DecodedImage{1, 1, {1, 2, 3, 4}}).value();
  const std::string png_bytes(png.begin(), png.end());
  const std::vector<std::pair<const char*, std::map<std::string, ScriptedAnswer>>> cases = {
      {"text typed INTEGER", {{"UTF8_STRING", text("x", "INTEGER")}}},
      {"text in format 16", {{"UTF8_STRING", {"UTF8_STRING", 16, "xy", Mode::kAnswer}}}},
      {"text in format 32", {{"UTF8_STRING", {"UTF8_STRING", 32, "wxyz", Mode::kAnswer}}}},
      {"STRING typed as UTF8_STRING", {{"STRING", text("x", "UTF8_STRING")}}},
      {"PNG typed as text", {{"image/png", text(png_bytes, "UTF8_STRING")}}},
      {"PNG that is not one", {{"image/png", text("not a png", "image/png")}}},
      {"TARGETS that are not atoms", {{"TARGETS", text("UTF8_STRING", "STRING")}}},
  };
  for (const auto& [what, script] : cases) {
    auto owner = own(script);
    EXPECT_EQ(clipboard_->read_text().value(), std::nullopt) << what;
    EXPECT_EQ(clipboard_->read_image().value(), std::nullopt) << what;
  }
}

TEST_F(X11ClipboardOwnerTest, UriListKeepsLocalFilesOnly) {
  struct Case {
    const char* what;
    std::string list;
    std::optional<std::vector<std::filesystem::path>> files;
  };
  const std::vector<Case> cases = {
      {"other schemes and hosts left out, comments skipped",
       "# copied\r\nhttp://example.org/a\r\nfile://otherhost/b\r\nfile:///c%20d\r\n"
       "FILE://localhost/e\nfile:///f",
       std::vector<std::filesystem::path>{"/c d", "/e", "/f"}},
      {"nothing local", "https://example.org/\r\n", std::vector<std::filesystem::path>{}},
      {"an encoded NUL", "file:///a%00b\r\n", std::nullopt},
      {"a broken escape", "file:///a%2\r\n", std::nullopt},
      {"a bad hex digit", "file:///a%zz\r\n", std::nullopt},
      {"a relative path", "file://localhost\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    auto owner = own({{"text/uri-list", text(c.list, "text/uri-list")}});
    EXPECT_EQ(clipboard_->read_files().value(), c.files) << c.what;
  }
}

TEST_F(X11ClipboardOwnerTest, OwnContentIsServedToOthersAndReadFromMemory) {
  // xclip reads what we serve, the way any program would.
  ASSERT_TRUE(clipboard_->put_html("<p>x</p>", std::nullopt));
  EXPECT_EQ(xclip_paste("text/html"), "<p>x</p>");
  EXPECT_EQ(xclip_paste("UTF8_STRING"), "");
  const std::string targets = xclip_paste("TARGETS");
  for (const char* t :
       {"TARGETS", "TIMESTAMP", "UTF8_STRING", "STRING", "text/html", "text/plain;charset=utf-8"})
    EXPECT_NE(targets.find(t), std::string::npos) << t << " in " << targets;
  EXPECT_EQ(clipboard_->read_html().value(), "<p>x</p>");
  EXPECT_EQ(clipboard_->read_text().value(), "");
}

}  // namespace
}  // namespace velkaro::core::platform
