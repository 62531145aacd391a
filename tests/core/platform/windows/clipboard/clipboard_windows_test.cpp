// The Win32 clipboard layer under Wine: what it puts comes back in this
// process and in a second one (clip-probe), sequence numbers grow, and a
// clipboard that another process holds open is waited for briefly.

#include <gtest/gtest.h>

#include <windows.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "build_paths.hpp"
#include "core/platform/clipboard.hpp"
#include "wine_commands.hpp"

namespace velkaro::core::platform {
namespace {

using namespace std::chrono_literals;

std::string probe(const std::string& args) {
  return testing::run_windows_command(
      "\"" + testing::windows_path(velkaro::build_paths::binary_dir() + "/" CLIP_PROBE) + "\" " +
      args);
}

std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// Another process that holds the clipboard open for `ms`.
class Holder : public testing::ClipboardHolder {
 public:
  explicit Holder(int ms)
      : ClipboardHolder(velkaro::build_paths::binary_dir() + "/" CLIPBOARD_HOLDER, ms) {}
};

class WindowsClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = platform_system_clipboard();
    ASSERT_TRUE(made);
    clipboard_ = std::move(*made);
  }
  std::unique_ptr<SystemClipboard> clipboard_;
};

TEST_F(WindowsClipboardTest, EveryPutReadsBackHereAndInAnotherProcess) {
  const DecodedImage image{2, 2, {1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 0, 10, 11, 12, 255}};
  const std::vector<std::filesystem::path> files{L"C:\\a b\\\u00fc.txt", L"D:\\x"};
  std::uint32_t last = clipboard_->sequence_number();

  ASSERT_TRUE(clipboard_->put_text("Grüße ✓"));
  EXPECT_EQ(clipboard_->read_text().value(), "Grüße ✓");
  EXPECT_EQ(clipboard_->read_html().value(), std::nullopt);
  EXPECT_EQ(probe("read"),
            "SEQ " + std::to_string(clipboard_->sequence_number()) + "\nTEXT Grüße ✓\n");
  EXPECT_GT(clipboard_->sequence_number(), last);
  last = clipboard_->sequence_number();

  ASSERT_TRUE(clipboard_->put_html("<b>ü</b>\n", "ü"));
  EXPECT_EQ(clipboard_->read_html().value(), "<b>ü</b>\n");
  EXPECT_EQ(clipboard_->read_text().value(), "ü");
  EXPECT_NE(probe("read").find("TEXT ü\nHTML <b>ü</b>\\n\n"), std::string::npos);
  EXPECT_GT(clipboard_->sequence_number(), last);
  last = clipboard_->sequence_number();

  ASSERT_TRUE(clipboard_->put_html("<i>only</i>", std::nullopt));
  EXPECT_EQ(clipboard_->read_text().value(), "");

  ASSERT_TRUE(clipboard_->put_files(files));
  EXPECT_EQ(clipboard_->read_files().value(), files);
  EXPECT_EQ(clipboard_->read_text().value(), std::nullopt);
  // Backslashes come escaped, as in every line of the probe.
  EXPECT_NE(probe("read").find("FILE C:\\\\a b\\\\ü.txt\nFILE D:\\\\x\n"), std::string::npos);
  EXPECT_GT(clipboard_->sequence_number(), last);

  ASSERT_TRUE(clipboard_->put_image(image, {}));
  EXPECT_EQ(clipboard_->read_image().value(), image);
  EXPECT_NE(probe("read").find("IMAGE 2x2 " + sha256_hex(image.pixels)), std::string::npos);

  ASSERT_TRUE(clipboard_->clear());
  EXPECT_EQ(clipboard_->read_image().value(), std::nullopt);
  EXPECT_EQ(clipboard_->read_text().value(), std::nullopt);
}

TEST_F(WindowsClipboardTest, WhatAnotherProcessWritesIsReadHere) {
  EXPECT_NE(probe("write --html \"<p>x</p>\" --text \"x y\"").find("SEQ "), std::string::npos);
  EXPECT_EQ(clipboard_->read_html().value(), "<p>x</p>");
  EXPECT_EQ(clipboard_->read_text().value(), "x y");
  probe("write --files C:\\one Z:\\two");
  EXPECT_EQ(clipboard_->read_files().value(),
            (std::vector<std::filesystem::path>{L"C:\\one", L"Z:\\two"}));
}

// Puts raw blocks as another program might, well or badly formed.
void put_raw(const std::vector<std::pair<UINT, std::string>>& blocks) {
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(OpenClipboard(window));
  EmptyClipboard();
  for (const auto& [format, bytes] : blocks) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    EXPECT_TRUE(SetClipboardData(format, block));
  }
  CloseClipboard();
  DestroyWindow(window);
}

TEST_F(WindowsClipboardTest, BadlyWrittenBlocksAreAbsent) {
  const UINT html = RegisterClipboardFormatW(L"HTML Format");
  const UINT png = RegisterClipboardFormatW(L"PNG");
  // A 1×1 24-bit DIB, to show that a broken PNG leaves the bitmap.
  std::string dib(40, '\0');
  dib[0] = 40, dib[4] = 1, dib[8] = 1, dib[12] = 1, dib[14] = 24;
  dib += std::string("\x03\x02\x01\x00", 4);
  // Text without its NUL, whose block ends right after it.
  const std::string unterminated("a\0b\0", 4);
  std::string drop(20, '\0');
  drop[0] = 20, drop[16] = 1;
  drop += std::string("C\0:\0", 4);  // no NUL after the name
  put_raw({{CF_UNICODETEXT, unterminated},
           {html, "StartFragment:40\r\nEndFragment:900\r\n<p>x</p>"},
           {png, "not a png"},
           {CF_DIB, dib},
           {CF_HDROP, drop}});
  // Read no further than the block (Wine itself puts a NUL in its last unit).
  const auto text = clipboard_->read_text().value();
  EXPECT_TRUE(text == "ab" || text == "a") << text.value_or("(absent)");
  EXPECT_EQ(clipboard_->read_html().value(), std::nullopt);
  EXPECT_EQ(clipboard_->read_files().value(), std::nullopt);
  EXPECT_EQ(clipboard_->read_image().value(), (DecodedImage{1, 1, {1, 2, 3, 255}}));
}

TEST_F(WindowsClipboardTest, BriefHolderIsWaitedForLongOneMakesReadsAbsentAndPutsFail) {
  ASSERT_TRUE(clipboard_->put_text("old"));
  {
    Holder holder(100);
    ASSERT_TRUE(holder.opened());
    EXPECT_EQ(clipboard_->read_text().value(), "old");
  }
  {
    Holder holder(100);
    ASSERT_TRUE(holder.opened());
    EXPECT_TRUE(clipboard_->put_text("newer"));
  }
  {
    Holder holder(1000);
    ASSERT_TRUE(holder.opened());
    auto read = clipboard_->read_text();
    EXPECT_FALSE(read);
    auto put = clipboard_->put_text("lost");
    ASSERT_FALSE(put);
    EXPECT_TRUE(put.error().text().starts_with("Platform error: cannot open the clipboard"))
        << put.error().text();
  }
  EXPECT_EQ(clipboard_->read_text().value(), "newer");
}

}  // namespace
}  // namespace velkaro::core::platform
