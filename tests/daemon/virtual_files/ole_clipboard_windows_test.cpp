// The clipboard thread with the real data object under Wine: a second
// process (clip-probe) pastes the virtual files, another program's copy
// releases the object, and a clipboard that another process holds open is
// waited for 11 times before the post gives up.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.hpp"
#include "core/platform/clipboard.hpp"
#include "daemon/virtual_files/clipboard_jobs.hpp"
#include "daemon/virtual_files/virtual_content.hpp"
#include "temp_dir.hpp"
#include "wine_commands.hpp"

namespace velkaro::daemon::virtual_files {
namespace {

namespace fs = std::filesystem;
namespace proto = core::protocol;
using namespace std::chrono_literals;

std::string probe(const std::string& args) {
  return testing::run_windows_command(
      "\"" + testing::windows_path(velkaro::build_paths::binary_dir() + "/" CLIP_PROBE) + "\" " +
      args);
}

// Another process that holds the clipboard open for `ms`.
class Holder : public testing::ClipboardHolder {
 public:
  explicit Holder(int ms)
      : ClipboardHolder(velkaro::build_paths::binary_dir() + "/" CLIPBOARD_HOLDER, ms) {}
};

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 9));
  return b;
}

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder with two files whose bytes came with the copy.
std::vector<proto::ClipboardFile> folder_files() {
  const std::vector<std::uint8_t> hello{'h', 'e', 'l', 'l', 'o'};
  return {{"a", std::nullopt, std::nullopt},
          {"a/b.txt", 5, hello},
          {"a/inner", std::nullopt, std::nullopt},
          {"a/inner/c.bin", 300'000, pattern(300'000)}};
}

std::unique_ptr<core::platform::SystemClipboard> system_clipboard() {
  auto made = core::platform::platform_system_clipboard();
  return made ? std::move(*made) : nullptr;
}

// Waits up to 10 s for the clipboard to let go of the object that shares
// `bytes`.
bool released(const SharedBytes& bytes) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (bytes.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  return bytes.use_count() == 1;
}

// Each test leaves plain text on the clipboard and waits until its object is
// gone, so that no later program meets a clipboard owned by a process that
// has ended.
class OleClipboard : public ::testing::Test {
 protected:
  Result<void> post(VirtualContent content) {
    held_ = content.entries.back().bytes;
    return post_clipboard_job(std::move(content));
  }
  void TearDown() override {
    if (auto clipboard = system_clipboard()) (void)clipboard->put_text("");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!held_.expired() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(held_.expired()) << "the object outlived the test";
  }

 private:
  std::weak_ptr<const std::vector<std::uint8_t>> held_;
};

TEST_F(OleClipboard, AnotherProcessPastesTheFilesAndAnotherCopyReleasesThem) {
  auto content = virtual_files_content(folder_files(), std::nullopt);
  ASSERT_TRUE(content.has_value()) << content.error().chain_text();
  // The object shares these bytes for as long as it lives.
  const SharedBytes held = content->entries[3].bytes;
  ASSERT_TRUE(held);
  auto posted = post(std::move(*content));
  ASSERT_TRUE(posted.has_value()) << posted.error().chain_text();

  testing::TempDir into;
  EXPECT_EQ(probe("paste \"" + into.path().string() + "\" --read 4096"), "PASTED 2 files 300005\n");
  EXPECT_EQ(file_bytes(into.path() / "a" / "b.txt"),
            (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(file_bytes(into.path() / "a" / "inner" / "c.bin"), pattern(300'000));

  EXPECT_TRUE(probe("write --text other").starts_with("SEQ "));
  EXPECT_TRUE(released(held)) << "the object was not released";
}

TEST_F(OleClipboard, ASecondPostReplacesTheFirstObject) {
  auto first = virtual_files_content(folder_files(), std::nullopt);
  ASSERT_TRUE(first.has_value());
  const SharedBytes first_bytes = first->entries[3].bytes;
  ASSERT_TRUE(post(std::move(*first)).has_value());
  const std::vector<proto::ClipboardFile> other{
      {"other.txt", 3, std::vector<std::uint8_t>{1, 2, 3}}};
  auto second = virtual_files_content(other, std::nullopt);
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(post(std::move(*second)).has_value());

  testing::TempDir into;
  EXPECT_EQ(probe("paste \"" + into.path().string() + "\""), "PASTED 1 files 3\n");
  EXPECT_TRUE(fs::exists(into.path() / "other.txt"));
  EXPECT_TRUE(released(first_bytes)) << "the first object was not released";
}

TEST_F(OleClipboard, WaitsForAClipboardHeldOpenBrieflyAndGivesUpAfterElevenCalls) {
  auto clipboard = system_clipboard();
  ASSERT_TRUE(clipboard);
  ASSERT_TRUE(clipboard->put_text("before"));
  {
    auto content = virtual_files_content(folder_files(), std::nullopt);
    ASSERT_TRUE(content.has_value());
    Holder holder(1000);
    ASSERT_TRUE(holder.opened());
    auto posted = post_clipboard_job(std::move(*content));
    ASSERT_FALSE(posted.has_value());
    EXPECT_NE(posted.error().text().find("0x800401D0"), std::string::npos) << posted.error().text();
  }
  EXPECT_EQ(clipboard->read_text().value(), "before");
  {
    auto content = virtual_files_content(folder_files(), std::nullopt);
    ASSERT_TRUE(content.has_value());
    Holder holder(100);
    ASSERT_TRUE(holder.opened());
    auto posted = post(std::move(*content));
    EXPECT_TRUE(posted.has_value()) << posted.error().chain_text();
  }
  testing::TempDir into;
  EXPECT_EQ(probe("paste \"" + into.path().string() + "\""), "PASTED 2 files 300005\n");
}

}  // namespace
}  // namespace velkaro::daemon::virtual_files
