// The X11 clipboard against xclip, a program that owns and reads the
// CLIPBOARD selection the way ordinary X programs do.

#include <atomic>
#include <random>

#include "clipboard_test_support_x11.hpp"
#include "core/platform/png_codec.hpp"

namespace velkaro::core::platform {
namespace {

using namespace std::chrono_literals;

TEST_F(X11ClipboardTest, NonAsciiTextBothWays) {
  const std::string theirs = "Grüße — 日本語 🎉\nzweite Zeile";
  xclip_copy("UTF8_STRING", theirs);
  ASSERT_TRUE(wait_until([&] { return clipboard_->read_text().value_or(std::nullopt) == theirs; }));

  const std::string ours = "Ünïcödé ✓ ½";
  ASSERT_TRUE(clipboard_->put_text(ours));
  EXPECT_EQ(xclip_paste("UTF8_STRING"), ours);
  EXPECT_EQ(xclip_paste("text/plain;charset=utf-8"), ours);
  EXPECT_EQ(xclip_paste("STRING"),
            "\xDCn\xEF"
            "c\xF6"
            "d\xE9 ? \xBD");  // Latin-1
}

TEST_F(X11ClipboardTest, FiveMebibytePngBothWaysByteForByte) {
  // Noise does not compress, so the PNG is as large as its pixels and goes
  // in INCR chunks in both directions.
  DecodedImage image{1280, 1024, std::vector<std::uint8_t>(1280 * 1024 * 4)};
  std::mt19937 noise(7);
  for (auto& b : image.pixels) b = static_cast<std::uint8_t>(noise());
  auto png = encode_png_rgba(image);
  ASSERT_TRUE(png);
  ASSERT_GT(png->size(), 5u << 20);

  ASSERT_TRUE(clipboard_->put_image(image, *png));
  const std::string pasted = xclip_paste("image/png");
  EXPECT_TRUE(pasted == std::string(png->begin(), png->end())) << pasted.size() << " bytes";

  xclip_copy("image/png", std::string(png->begin(), png->end()));
  std::optional<DecodedImage> read;
  ASSERT_TRUE(wait_until([&] {
    auto got = clipboard_->read_image();
    if (got && *got) read = std::move(**got);
    return read.has_value();
  }));
  EXPECT_EQ(read->width, 1280u);
  EXPECT_EQ(read->height, 1024u);
  EXPECT_TRUE(read->pixels == image.pixels);
}

TEST_F(X11ClipboardTest, FileUrisBothWays) {
  const std::vector<std::filesystem::path> ours{"/tmp/a b/ü.txt", "/srv/100%"};
  ASSERT_TRUE(clipboard_->put_files(ours));
  EXPECT_EQ(xclip_paste("text/uri-list"), "file:///tmp/a%20b/%C3%BC.txt\r\nfile:///srv/100%25\r\n");

  const std::uint32_t sequence = clipboard_->sequence_number();
  xclip_copy("text/uri-list", "file:///home/x%20y/%C3%BC\r\nfile://localhost/etc/hosts\r\n");
  ASSERT_TRUE(wait_until([&] { return clipboard_->sequence_number() > sequence; }));
  EXPECT_EQ(clipboard_->read_files().value(),
            (std::vector<std::filesystem::path>{"/home/x y/ü", "/etc/hosts"}));
}

TEST_F(X11ClipboardTest, SequenceCountsOwnerChanges) {
  const std::uint32_t start = clipboard_->sequence_number();
  EXPECT_GE(start, 1u);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(clipboard_->sequence_number(), start);  // nothing changed

  xclip_copy("UTF8_STRING", "one");
  ASSERT_TRUE(wait_until([&] { return clipboard_->sequence_number() > start; }));
  const std::uint32_t after_copy = clipboard_->sequence_number();
  EXPECT_EQ(clipboard_->read_text().value(), "one");
  EXPECT_EQ(clipboard_->sequence_number(), after_copy);  // reading changes nothing

  xclip_copy("UTF8_STRING", "two");
  ASSERT_TRUE(wait_until([&] { return clipboard_->sequence_number() > after_copy; }));

  // Our own write counts once, at once: the XFixes event it causes later
  // is not counted again.
  const std::uint32_t before_put = clipboard_->sequence_number();
  ASSERT_TRUE(clipboard_->put_text("ours"));
  EXPECT_EQ(clipboard_->sequence_number(), before_put + 1);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(clipboard_->sequence_number(), before_put + 1);
  ASSERT_TRUE(clipboard_->clear());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(clipboard_->sequence_number(), before_put + 2);
}

TEST_F(X11ClipboardTest, XclipTakingOverFreesOurContent) {
  ASSERT_TRUE(clipboard_->put_html("<b>ours</b>", "ours"));
  EXPECT_EQ(clipboard_->read_html().value(), "<b>ours</b>");
  const std::uint32_t ours = clipboard_->sequence_number();

  xclip_copy("UTF8_STRING", "theirs");
  ASSERT_TRUE(wait_until([&] { return clipboard_->sequence_number() > ours; }));
  ASSERT_TRUE(
      wait_until([&] { return clipboard_->read_text().value_or(std::nullopt) == "theirs"; }));
  EXPECT_EQ(clipboard_->read_html().value(), std::nullopt);
  EXPECT_EQ(xclip_paste("UTF8_STRING"), "theirs");
}

TEST_F(X11ClipboardTest, ThreadsPuttingAndReadingAtOnceCountEachPutOnce) {
  // Two clipboard objects share the process's one owner, as two clipboard
  // tasks of the daemon would.
  auto second = platform_system_clipboard();
  ASSERT_TRUE(second);
  SystemClipboard* clipboards[] = {clipboard_.get(), second->get()};
  const std::uint32_t start = clipboard_->sequence_number();
  constexpr int kThreads = 4, kPuts = 25;
  std::atomic<int> bad_reads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      SystemClipboard& c = *clipboards[t % 2];
      for (int i = 0; i < kPuts; ++i) {
        if (!c.put_text("t" + std::to_string(t) + "-" + std::to_string(i))) ++bad_reads;
        auto text = c.read_text();
        if (!text || !*text || !(*text)->starts_with("t")) ++bad_reads;
      }
    });
  }
  // Another program reads meanwhile. While the puts take the selection again
  // and again, one paste can be refused; a refused paste is asked again.
  const auto out = (dir_.path() / "xclip-meanwhile").string();
  for (int i = 0; i < 5; ++i) {
    bool pasted = false;
    for (int attempt = 0; attempt < 5 && !pasted; ++attempt) {
      const auto run = testing::run_command(
          "timeout 10 xclip -selection clipboard -o -t UTF8_STRING > '" + out + "' 2>/dev/null");
      pasted = run.exit_code == 0 && read_file(out).starts_with("t");
    }
    EXPECT_TRUE(pasted) << "paste " << i;
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad_reads, 0);
  std::this_thread::sleep_for(300ms);  // late XFixes events of our own puts
  EXPECT_EQ(clipboard_->sequence_number(), start + kThreads * kPuts);
  EXPECT_EQ(second->get()->sequence_number(), clipboard_->sequence_number());
}

TEST_F(X11ClipboardTest, LostDisplayMakesCallsFailInsteadOfHanging) {
  ASSERT_TRUE(clipboard_->put_text("ours"));
  server_->stop();
  // Without a display nothing is served any more, nor counted.
  EXPECT_TRUE(wait_until([&] { return clipboard_->sequence_number() == 0; }));
  EXPECT_FALSE(clipboard_->put_text("more"));
  EXPECT_EQ(clipboard_->read_text().value_or(std::nullopt), std::nullopt);
  EXPECT_EQ(clipboard_->read_image().value_or(std::nullopt), std::nullopt);
}

TEST_F(X11ClipboardTest, ClearLeavesNothingToRead) {
  xclip_copy("UTF8_STRING", "theirs");
  ASSERT_TRUE(
      wait_until([&] { return clipboard_->read_text().value_or(std::nullopt).has_value(); }));
  ASSERT_TRUE(clipboard_->clear());
  EXPECT_EQ(clipboard_->read_text().value(), std::nullopt);
  EXPECT_EQ(clipboard_->read_files().value(), std::nullopt);
}

}  // namespace
}  // namespace velkaro::core::platform
