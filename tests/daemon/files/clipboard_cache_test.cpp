#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "daemon/files/clipboard_cache.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::files {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(CacheFilePath, NamesTheFolderByMillisecondsAndTakesTheNextWhenTaken) {
  testing::TempDir dir;
  const auto cache = dir.path() / "velkaro" / "clipboard";  // made on first use
  const std::chrono::system_clock::time_point at{std::chrono::milliseconds(1700000000123)};
  auto first = cache_file_path(cache, at);
  ASSERT_TRUE(first.has_value()) << first.error().text();
  EXPECT_EQ(*first, cache / "1700000000123");
  EXPECT_TRUE(fs::is_directory(*first));
  EXPECT_TRUE(fs::is_empty(*first));

  // The next copy removes the earlier copy folders but not plain files.
  fs::create_directory(cache / "1700000000124");
  write_file(cache / "1700000000125", "a plain file of that name");
  auto second = cache_file_path(cache, at);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, cache / "1700000000123");
  EXPECT_FALSE(fs::exists(cache / "1700000000124"));
  EXPECT_TRUE(fs::is_regular_file(cache / "1700000000125"));
}

TEST(CacheFilePath, TakesTheNextNumberWhenTheFolderExistsDuringCreation) {
  testing::TempDir dir;
  const std::chrono::system_clock::time_point at{std::chrono::milliseconds(5)};
  // A plain file named like the folder survives the wipe and is skipped.
  write_file(dir.path() / "5", "x");
  auto folder = cache_file_path(dir.path(), at);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, dir.path() / "6");
  const std::chrono::system_clock::time_point before_1970{std::chrono::milliseconds(-10)};
  EXPECT_EQ(*cache_file_path(dir.path(), before_1970), dir.path() / "0");
}

#ifndef _WIN32
TEST(CacheFilePath, WipesEarlierCopiesButNeverWhatALinkPointsTo) {
  testing::TempDir dir;
  const auto cache = dir.path() / "cache";
  const auto outside = dir.path() / "precious";
  write_file(outside / "keep.txt", "keep");
  write_file(cache / "100" / "a" / "b.txt", "old copy");
  fs::create_directory_symlink(outside, cache / "100" / "a" / "link");
  fs::create_directory_symlink(outside, cache / "200");
  write_file(cache / "notes.txt", "plain file");

  auto folder = cache_file_path(cache, std::chrono::system_clock::time_point{});
  ASSERT_TRUE(folder.has_value());
  EXPECT_FALSE(fs::exists(fs::symlink_status(cache / "100")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(cache / "200")));
  EXPECT_TRUE(fs::is_regular_file(cache / "notes.txt"));
  EXPECT_TRUE(fs::is_regular_file(outside / "keep.txt"));
}

TEST(ClipboardCacheDir, IsVelkaroClipboardInTheXdgCacheFolder) {
  testing::TempDir dir;
  const char* old = std::getenv("XDG_CACHE_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
  auto cache = clipboard_cache_dir();
  if (old)
    ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
  ASSERT_TRUE(cache.has_value());
  EXPECT_EQ(*cache, dir.path() / "velkaro" / "clipboard");
  EXPECT_FALSE(fs::exists(*cache));
}
#endif

}  // namespace
}  // namespace velkaro::daemon::files
