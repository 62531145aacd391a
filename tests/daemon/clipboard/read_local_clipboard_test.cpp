#include "daemon/clipboard/read_local_clipboard.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "clipboard_fixture.hpp"
#include "daemon/clipboard/apply_remote_content.hpp"

namespace velkaro::daemon::clipboard {
namespace {

using testing_support::ClipboardFixture;
using testing_support::write_bytes;
namespace fs = std::filesystem;

class ReadLocalClipboard : public ::testing::Test, public ClipboardFixture {};

TEST_F(ReadLocalClipboard, FilesWinOverTextAndTravelInsideUpToFourMiB) {
  write_bytes(dir.path() / "small.bin", 4'194'304 - 10, 'a');
  write_bytes(dir.path() / "folder" / "ten.bin", 10, 'b');
  copy({files_block({dir.path() / "small.bin", dir.path() / "folder"}), text_block("words")});
  auto content = read_content();
  EXPECT_FALSE(content.text);
  EXPECT_FALSE(content.offer);
  ASSERT_EQ(content.files.size(), 3u);
  EXPECT_EQ(content.files[0].path, "folder");
  EXPECT_FALSE(content.files[0].size);
  EXPECT_FALSE(content.files[0].contents);
  EXPECT_EQ(content.files[1].path, "folder/ten.bin");
  EXPECT_EQ(content.files[1].contents, std::vector<std::uint8_t>(10, 'b'));
  EXPECT_EQ(content.files[2].path, "small.bin");
  EXPECT_EQ(content.files[2].size, 4'194'294u);
  EXPECT_EQ(content.files[2].contents->size(), 4'194'294u);

  // One byte more in all makes an offer whose entries carry sizes only.
  write_bytes(dir.path() / "folder" / "ten.bin", 11, 'b');
  copy({files_block({dir.path() / "small.bin", dir.path() / "folder"})});
  auto offered = read_content();
  ASSERT_TRUE(offered.offer);
  ASSERT_EQ(offered.files.size(), 3u);
  for (const auto& file : offered.files) EXPECT_FALSE(file.contents) << file.path;
  EXPECT_EQ(offered.files[1].size, 11u);
  std::lock_guard lock(state.offers->mu);
  EXPECT_FALSE(files::find_offered_file(*state.offers, *offered.offer, 0));  // the folder
  EXPECT_EQ(files::find_offered_file(*state.offers, *offered.offer, 2), dir.path() / "small.bin");
}

#ifndef _WIN32
// Sparse files and symbolic links are POSIX fixtures.
TEST_F(ReadLocalClipboard, TheCopyLimitPassesAtItsSizeAndRefusesOneByteMore) {
  // Sparse files: only their sizes are read, never their bytes.
  const auto big = dir.path() / "big.bin";
  write_bytes(big, 0);
  fs::resize_file(big, 4ULL << 30);
  copy({files_block({big})});
  auto content = read_content();
  EXPECT_TRUE(content.offer);
  EXPECT_EQ(content.files.at(0).size, 4ULL << 30);

  write_bytes(dir.path() / "one.bin", 1);
  copy({files_block({big, dir.path() / "one.bin"})});
  auto refused = read();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "the copied files are over the 4.0 GB limit");

  settings.share_files = false;
  copy({files_block({dir.path() / "one.bin"}), text_block("words")});
  auto off = read();
  ASSERT_FALSE(off.has_value());
  EXPECT_EQ(off.error().text(), "files are turned off on this machine");
}
#endif

TEST_F(ReadLocalClipboard, TenThousandEntriesPassAndOneMoreIsRefused) {
  const auto folder = dir.path() / "many";
  fs::create_directories(folder);
  for (int i = 0; i < 9'999; ++i) std::ofstream(folder / std::to_string(i));
  copy({files_block({folder})});
  EXPECT_EQ(read_content().files.size(), 10'000u);

  std::ofstream(folder / "one-more");
  copy({files_block({folder})});
  auto refused = read();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "more than 10000 files and folders were copied");
}

#ifndef _WIN32
TEST_F(ReadLocalClipboard, LinksAndPipesAreLeftOutAndNamesSortByTheirBytes) {
  write_bytes(dir.path() / "a" / "b" / "deep.txt", 1);
  write_bytes(dir.path() / "a b", 2);
  write_bytes(dir.path() / "outside" / "secret.txt", 3);
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "a" / "link");
  fs::create_symlink(dir.path() / "a b", dir.path() / "a" / "file-link");
  ASSERT_EQ(::mkfifo((dir.path() / "a" / "pipe").c_str(), 0600), 0);  // read, it would block
  copy({files_block({dir.path() / "a", dir.path() / "a b"})});
  std::vector<std::string> names;
  for (const auto& file : read_content().files) names.push_back(file.path);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "a b", "a/b", "a/b/deep.txt"}));

  copy({files_block({dir.path() / "a" / "link", dir.path() / "a" / "file-link"}),
        text_block("words")});
  auto only_links = read();
  ASSERT_TRUE(only_links.has_value());
  EXPECT_FALSE(*only_links);  // nothing, and not the text beside them either
}
#endif

TEST_F(ReadLocalClipboard, UnreadableEntriesAndUnnamedPathsFailTheRead) {
  copy({files_block({dir.path() / "missing.txt"})});
  auto missing = read();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), (dir.path() / "missing.txt").string() + " cannot be read");
  EXPECT_FALSE(missing.error().causes().empty());

#ifdef _WIN32
  const std::string root_path = "C:\\";
#else
  const std::string root_path = "/";
#endif
  copy({files_block({root_path})});
  auto root = read();
  ASSERT_FALSE(root.has_value());
  EXPECT_EQ(root.error().text(), root_path + " has no name that can be shared");
}

TEST_F(ReadLocalClipboard, UnchangedLargeFilesWithAndWithoutSequenceNumbers) {
  const auto big = dir.path() / "big.bin";
  write_bytes(big, 5'000'000);
  // With sequence numbers every copy is a new offer.
  copy({files_block({big})});
  const auto first = read_content().offer;
  copy({files_block({big})});
  const auto second = read_content().offer;
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(state.offers->offers.size(), 2u);

  // Without them an unchanged copy reuses its offer, and the content, being
  // the same, is not sent again.
  ClipboardFixture other;
  other.fake->sequence_unavailable = true;
  other.copy({files_block({big})});
  const auto reused = other.read_content().offer;
  ASSERT_TRUE(reused);
  auto again = other.read();
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(*again);
  ASSERT_EQ(other.state.offers->offers.size(), 1u);
  EXPECT_EQ(other.state.offers->offers.front().id, *reused);

  // A changed file is a new copy with a new offer; the old one stays queued.
  write_bytes(big, 5'000'001);
  const auto changed = other.read_content().offer;
  ASSERT_TRUE(changed);
  EXPECT_NE(*changed, *reused);
  EXPECT_EQ(other.state.offers->offers.size(), 2u);
}

TEST_F(ReadLocalClipboard, AnUnchangedSequenceNumberIsNotReadAgain) {
  copy({text_block("hello")});
  EXPECT_EQ(read_content().text, "hello");
  const int reads = fake->reads;
  auto again = read();
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(*again);
  EXPECT_EQ(fake->reads, reads);  // the sequence number alone answered

  // The same text copied again is a new sequence number but the same content.
  copy({text_block("hello")});
  auto same = read();
  ASSERT_TRUE(same.has_value());
  EXPECT_FALSE(*same);
}

TEST_F(ReadLocalClipboard, ARefusalWithoutSequenceNumbersIsReportedOnce) {
  fake->sequence_unavailable = true;
  settings.share_files = false;
  write_bytes(dir.path() / "a.txt", 1);
  copy({files_block({dir.path() / "a.txt"})});
  EXPECT_FALSE(read().has_value());
  auto second = read();
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(*second);
  // Other settings make it a new read, refused again.
  settings.copy_limit = 1;
  EXPECT_FALSE(read().has_value());
}

TEST_F(ReadLocalClipboard, TextOrImage) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::optional<std::string> html;
    bool image_sent;
  };
  const Case cases[] = {
      {"a lone URL", "  http://x\n", std::nullopt, true},
      {"a URL after a word", "see http://x", std::nullopt, false},
      {"a drive, no URL", "C:x", std::nullopt, false},
      {"blank text", " \t", std::nullopt, true},
      {"no text", std::nullopt, std::nullopt, true},
      {"an img and a blank paragraph", std::nullopt, "<img src=a.png><p>&nbsp;</p>", true},
      {"an img and words", std::nullopt, "<img src=a.png><p>A caption</p>", false},
      {"an upper-case IMG", "http://x", "<IMG SRC=a.png>", true},
      {"an img in a comment", std::nullopt, "<!-- <img src=a.png> -->", false},
      {"words in a comment and a style", std::nullopt,
       "<!-- words --><style>p {}</style><img src=a.png>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state.last_fingerprint.reset();  // several cases send the same image
    fakes::FakeBlocks blocks{png_block()};
    if (c.text) blocks.insert(text_block(*c.text));
    if (c.html) blocks.insert(html_block(*c.html));
    copy(std::move(blocks));
    auto content = read_content();
    if (c.image_sent) {
      ASSERT_TRUE(content.image);
      EXPECT_EQ(content.image->width, 3u);
      EXPECT_EQ(content.image->height, 2u);
      EXPECT_EQ(*core::platform::decode_png_rgba(content.image->png, 3, 2),
                testing_support::small_image());
      EXPECT_FALSE(content.text);
      EXPECT_FALSE(content.html);
    } else {
      EXPECT_FALSE(content.image);
      EXPECT_EQ(content.text, c.text);  // as read, not trimmed
      EXPECT_EQ(content.html, c.html);
    }
  }
}

TEST_F(ReadLocalClipboard, BlankTextWithoutImageGoesUnchangedAndAnEmptyClipboardIsNothing) {
  copy({text_block(" \n ")});
  EXPECT_EQ(read_content().text, " \n ");
  copy({});
  auto empty = read();
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(*empty);
}

TEST_F(ReadLocalClipboard, AContentOverThirtyTwoMiBIsReportedOnce) {
  // Find the text length whose encoding is one byte over the limit.
  core::protocol::ClipboardContent probe;
  probe.text = std::string(30'000'000, 'a');  // as long a length header as the limit's
  const auto overhead = core::protocol::encode_clipboard_content(probe).size() - 30'000'000;
  const std::size_t length = kMaxContentBytes + 1 - overhead;
  probe.text = std::string(length, 'a');
  ASSERT_EQ(core::protocol::encode_clipboard_content(probe).size(), kMaxContentBytes + 1);

  copy({text_block(*probe.text)});
  auto over = read();
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().text(), "the clipboard holds 32 MB, over the 32 MB limit");
  copy({text_block(*probe.text)});
  auto again = read();
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(*again);

  copy({text_block(std::string(length - 1, 'a'))});
  auto fits = read();
  ASSERT_TRUE(fits.has_value() && *fits);
  EXPECT_EQ((*fits)->bytes.size(), kMaxContentBytes);
}

TEST_F(ReadLocalClipboard, WhatThisMachinePutThereIsNotReadBack) {
  core::protocol::ClipboardContent text;
  text.text = "from elsewhere";
  const auto text_bytes = core::protocol::encode_clipboard_content(text);
  ASSERT_TRUE(apply_remote_content(clipboard, state, text_bytes, settings).has_value());
  auto after_text = read();
  ASSERT_TRUE(after_text.has_value());
  EXPECT_FALSE(*after_text);

  // A fetched copy put on the clipboard, read without sequence numbers.
  fake->sequence_unavailable = true;
  write_bytes(dir.path() / "fetched" / "a.txt", 5);
  core::protocol::ClipboardContent files;
  files.files = {{"a.txt", 5, std::nullopt}};
  files.offer = 7;
  const std::vector<fs::path> placed = {dir.path() / "fetched" / "a.txt"};
  ASSERT_TRUE(
      apply_fetched_files(clipboard, state, core::protocol::encode_clipboard_content(files), placed)
          .has_value());
  auto after_files = read();
  ASSERT_TRUE(after_files.has_value());
  EXPECT_FALSE(*after_files);
  EXPECT_EQ(state.offers->offers.size(), 0u);
}

TEST(ClipboardReadSettings, TheLimitSaturatesFromTwoToTheFortyFourMegabytes) {
  settings::DaemonSettings daemon;
  daemon.copy_limit_mb = (1ULL << 44) - 1;
  daemon.share_files = false;
  daemon.image_files = false;
  const auto below = clipboard_read_settings(daemon);
  EXPECT_EQ(below.copy_limit, ((1ULL << 44) - 1) * 1'048'576);
  EXPECT_FALSE(below.share_files);
  EXPECT_FALSE(below.image_files);
  daemon.copy_limit_mb = 1ULL << 44;
  EXPECT_EQ(clipboard_read_settings(daemon).copy_limit, UINT64_MAX);
  daemon.copy_limit_mb = 4096;
  EXPECT_EQ(clipboard_read_settings(daemon).copy_limit, 4ULL << 30);
}

}  // namespace
}  // namespace velkaro::daemon::clipboard
