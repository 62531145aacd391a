#include "daemon/clipboard/apply_remote_content.hpp"

#include <gtest/gtest.h>

#include "clipboard_fixture.hpp"
#include "core/platform/dropfiles.hpp"
#include "core/platform/html_format.hpp"
#include "core/platform/unicode_text.hpp"
#include "runtime/atomic_file.hpp"

namespace velkaro::daemon::clipboard {
namespace {

using core::protocol::ClipboardContent;
using core::protocol::ClipboardFile;
using core::protocol::ClipboardImage;
using testing_support::ClipboardFixture;
namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Every file and folder below `root`, as relative names.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    names.push_back(fs::relative(e.path(), root).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ApplyRemoteContent : public ::testing::Test, public ClipboardFixture {
 protected:
  Result<std::string> apply(const ClipboardContent& content, const VirtualImageOffer& offer = {}) {
    return apply_raw(core::protocol::encode_clipboard_content(content), offer);
  }
  Result<std::string> apply_raw(const std::vector<std::uint8_t>& bytes,
                                const VirtualImageOffer& offer = {}) {
    return apply_remote_content_in(clipboard, state, bytes, settings, cache(), offer);
  }
  fs::path cache() const { return dir.path() / "cache"; }

  std::vector<fs::path> clipboard_files() {
    auto files = clipboard.read_files();
    return files && *files ? **files : std::vector<fs::path>{};
  }
};

TEST_F(ApplyRemoteContent, InlineFilesGoIntoANewCopyFolderAndTheTopLevelOnTheClipboard) {
  ClipboardContent content;
  content.files = {{"photos", std::nullopt, std::nullopt},
                   {"photos/trip/a.jpg", 3, bytes_of("abc")},
                   {"photos/empty", std::nullopt, std::nullopt},
                   {"notes.txt", 0, std::vector<std::uint8_t>{}}};
  auto summary = apply(content);
  ASSERT_TRUE(summary.has_value()) << summary.error().chain_text();
  EXPECT_EQ(*summary, core::protocol::describe_clipboard_content(content));

  const auto folders = tree(cache());
  ASSERT_FALSE(folders.empty());
  const auto copy = cache() / folders.front();
  EXPECT_EQ(tree(copy), (std::vector<std::string>{"notes.txt", "photos", "photos/empty",
                                                  "photos/trip", "photos/trip/a.jpg"}));
  EXPECT_EQ(*runtime::read_file(copy / "photos" / "trip" / "a.jpg"), "abc");
  EXPECT_EQ(clipboard_files(), (std::vector<fs::path>{copy / "photos", copy / "notes.txt"}));
  EXPECT_EQ(state.placed_files, clipboard_files());

  // The next copy replaces the earlier copy folder.
  content.files = {{"other.txt", 1, bytes_of("z")}};
  ASSERT_TRUE(apply(content).has_value());
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(clipboard_files().size(), 1u);
}

TEST_F(ApplyRemoteContent, HostileFileListsAreRefusedBeforeAnythingIsWritten) {
  const std::string not_allowed = "the clipboard holds a file name that is not allowed: ";
  struct Case {
    const char* name;
    std::vector<ClipboardFile> files;
    std::string error;
  };
  std::vector<ClipboardFile> many(10'001, ClipboardFile{"f", std::nullopt, std::nullopt});
  for (std::size_t i = 0; i < many.size(); ++i) many[i].path = "f" + std::to_string(i);
  const Case cases[] = {
      {"parent", {{"ok.txt", 1, bytes_of("a")}, {"../x", 1, bytes_of("x")}}, not_allowed + "../x"},
      {"deeper parent", {{"a/../../x", 1, bytes_of("x")}}, not_allowed + "a/../../x"},
      {"drive", {{"C:x", 1, bytes_of("x")}}, not_allowed + "C:x"},
      {"absolute", {{"/etc/x", 1, bytes_of("x")}}, not_allowed + "/etc/x"},
      {"device", {{"CON", 1, bytes_of("x")}}, not_allowed + "CON"},
      {"backslash", {{"a\\..\\..\\x", 1, bytes_of("x")}}, not_allowed + "a\\..\\..\\x"},
      {"no bytes",
       {{"big.bin", 10, std::nullopt}},
       "the files of this copy have to be fetched first"},
      {"too many", many, "more than 10000 files and folders were copied"},
      {"sizes past 2^64",
       {{"a", UINT64_MAX, bytes_of("a")}, {"b", 2, bytes_of("b")}},
       "the copied files are over the 4.0 GB limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClipboardContent content;
    content.files = c.files;
    auto result = apply(content);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), c.error);
    EXPECT_EQ(tree(dir.path()), std::vector<std::string>{});  // no file, not even the cache
    EXPECT_EQ(fake->writes, 0);
  }
}

TEST_F(ApplyRemoteContent, UndecodableBytesAndFilesTurnedOff) {
  auto bad = apply_raw({0xFF, 0x00});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "undecodable clipboard");
  ASSERT_EQ(bad.error().causes().size(), 1u);
  EXPECT_FALSE(bad.error().causes()[0].empty());

  settings.share_files = false;
  ClipboardContent content;
  content.files = {{"a.txt", 1, bytes_of("a")}};
  auto off = apply(content);
  ASSERT_FALSE(off.has_value());
  EXPECT_EQ(off.error().text(), "files are turned off on this machine");
  EXPECT_EQ(fake->writes, 0);
}

TEST_F(ApplyRemoteContent, TextHtmlAndTheEmptyContent) {
  ClipboardContent both;
  both.text = "plain";
  both.html = "<b>bold</b>";
  ASSERT_TRUE(apply(both).has_value());
  EXPECT_EQ(*clipboard.read_text(), "plain");
  EXPECT_EQ(*clipboard.read_html(), "<b>bold</b>");

  ClipboardContent html_only;
  html_only.html = "<i>x</i>";
  ASSERT_TRUE(apply(html_only).has_value());
  EXPECT_EQ(fake->block(fakes::kFakeTextFormat), core::platform::build_unicode_text(""));
  EXPECT_EQ(*clipboard.read_html(), "<i>x</i>");

  // Text and an image without HTML: only the text arrives.
  ClipboardContent text_and_image;
  text_and_image.text = "caption";
  text_and_image.image = ClipboardImage{3, 2, png_block().second};
  ASSERT_TRUE(apply(text_and_image).has_value());
  EXPECT_EQ(*clipboard.read_text(), "caption");
  EXPECT_FALSE(fake->block(fakes::kFakePngFormat));

  ASSERT_TRUE(apply(ClipboardContent{}).has_value());
  EXPECT_TRUE(fake->blocks.empty());
}

TEST_F(ApplyRemoteContent, AnImageGoesAloneOrAlsoAsAFile) {
  ClipboardContent content;
  content.image = ClipboardImage{3, 2, png_block().second};

  // No virtual files here: the image goes alone, its PNG unchanged.
  auto alone = apply(content);
  ASSERT_TRUE(alone.has_value());
  EXPECT_EQ(*alone, "image of 3x2");
  EXPECT_EQ(fake->block(fakes::kFakePngFormat), content.image->png);
  EXPECT_EQ(**clipboard.read_image(), testing_support::small_image());

  std::vector<std::string> offered_names;
  VirtualImageOffer offer = [&](const ClipboardImage& image, std::string_view name) {
    EXPECT_EQ(image, content.image);
    offered_names.emplace_back(name);
    return Result<void>{};
  };
  auto also = apply(content, offer);
  ASSERT_TRUE(also.has_value());
  ASSERT_EQ(offered_names.size(), 1u);
  EXPECT_EQ(*also, "image of 3x2, also as " + offered_names[0]);
  EXPECT_EQ(offered_names[0].rfind("Image ", 0), 0u);

  // Image files turned off, or a PNG over the copy limit: no file is asked for.
  settings.image_files = false;
  EXPECT_EQ(*apply(content, offer), "image of 3x2");
  settings.image_files = true;
  settings.copy_limit = content.image->png.size() - 1;
  EXPECT_EQ(*apply(content, offer), "image of 3x2");
  EXPECT_EQ(offered_names.size(), 1u);

  // An offer that fails leaves the image alone on the clipboard.
  settings.copy_limit = 1ULL << 30;
  VirtualImageOffer failing = [](const ClipboardImage&, std::string_view) -> Result<void> {
    return fail("the clipboard thread is gone");
  };
  EXPECT_EQ(*apply(content, failing), "image of 3x2");
  EXPECT_EQ(fake->block(fakes::kFakePngFormat), content.image->png);
}

TEST_F(ApplyRemoteContent, BadImagesAreRefusedBeforeTheyAreDecoded) {
  ClipboardContent huge;
  huge.image = ClipboardImage{70'000, 70'000, png_block().second};
  auto too_large = apply(huge);
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error().text(), "clipboard image is too large");

  ClipboardContent other_size;
  other_size.image = ClipboardImage{4, 2, png_block().second};
  auto mismatch = apply(other_size);
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error().text(), "clipboard image is not 4x2");
  EXPECT_EQ(fake->writes, 0);
}

TEST_F(ApplyRemoteContent, AFailedWriteLeavesTheStateAsItWas) {
  fake->copy_text("local");
  ClipboardContent text;
  text.text = "remote";
  fake->put_failure = "the clipboard is locked";
  auto failed = apply(text);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().text().find("the clipboard is locked"), std::string::npos);
  EXPECT_FALSE(state.last_sequence);
  EXPECT_FALSE(state.last_fingerprint);
  // What the clipboard holds is read as a local change.
  fake->put_failure.reset();
  EXPECT_EQ(read_content().text, "local");
}

TEST(ImageFileName, PadsTheLocalDateAndTime) {
  EXPECT_EQ(image_file_name(2024, 3, 7, 9, 5, 1), "Image 2024-03-07 09.05.01.png");
  EXPECT_EQ(image_file_name(1999, 12, 31, 23, 59, 59), "Image 1999-12-31 23.59.59.png");
}

}  // namespace
}  // namespace velkaro::daemon::clipboard
