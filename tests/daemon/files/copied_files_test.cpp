#include "daemon/files/copied_files.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "runtime/atomic_file.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::files {
namespace {

using core::protocol::ClipboardFile;
using Bytes = std::vector<std::uint8_t>;

TEST(CopiedFilesTest, ReadsFilesGivesFoldersNoContentAndFailsOnTheFirstUnreadable) {
  velkaro::testing::TempDir dir;
  ASSERT_TRUE(runtime::write_file_atomically(dir.path() / "a.txt", "abc"));
  ASSERT_TRUE(runtime::write_file_atomically(dir.path() / "empty", ""));
  auto ok = read_copied_files({{"x/a.txt", dir.path() / "a.txt", 99},
                               {"x", dir.path(), std::nullopt},
                               {"x/empty", dir.path() / "empty", 0}});
  ASSERT_TRUE(ok.has_value()) << ok.error().text();
  EXPECT_EQ(*ok, (std::vector<ClipboardFile>{{"x/a.txt", 99, Bytes{'a', 'b', 'c'}},
                                             {"x", std::nullopt, std::nullopt},
                                             {"x/empty", 0, Bytes{}}}));

  const auto missing = dir.path() / "missing";
  auto bad =
      read_copied_files({{"a", dir.path() / "a.txt", 3}, {"m", missing, 1}, {"d", dir.path(), 1}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), missing.string() + " cannot be read");
  ASSERT_EQ(bad.error().causes().size(), 1u);

  auto folder_as_file = read_copied_files({{"d", dir.path(), 1}});
  EXPECT_FALSE(folder_as_file.has_value());
}

TEST(CopiedFilesTest, ReadsNoMoreThanTheWalkedSizeAndOnlyRegularFiles) {
  velkaro::testing::TempDir dir;
  ASSERT_TRUE(runtime::write_file_atomically(dir.path() / "grew.txt", "abcdef"));
  auto bounded = read_copied_files({{"grew.txt", dir.path() / "grew.txt", 4}});
  ASSERT_TRUE(bounded.has_value());
  EXPECT_EQ(bounded->at(0).contents, (Bytes{'a', 'b', 'c', 'd'}));
#ifndef _WIN32
  const auto pipe = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto refused = read_copied_files({{"pipe", pipe, 0}});  // returns at once, no writer needed
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), pipe.string() + " cannot be read");
  EXPECT_EQ(refused.error().causes(), std::vector<std::string>{"not a regular file"});
#endif
}

}  // namespace
}  // namespace velkaro::daemon::files
