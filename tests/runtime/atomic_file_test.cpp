#include "runtime/atomic_file.hpp"

#include <csignal>
#include <filesystem>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace velkaro::runtime {
namespace {

namespace fs = std::filesystem;
using velkaro::testing::TempDir;

std::size_t entries_in(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
}

TEST(AtomicFile, ReplacesTheWholeFileAndLeavesNoTemporary) {
  TempDir dir;
  const auto path = dir.path() / "sub" / "daemon.json";
  ASSERT_TRUE(write_file_atomically(path, "{\n  \"a\": 1\n}"));
  ASSERT_TRUE(write_file_atomically(path, "x"));
  EXPECT_EQ(*read_file(path), "x");
  EXPECT_EQ(entries_in(path.parent_path()), 1u);
}

struct ModeCase {
  std::string name;
  FileAccess access;
  mode_t umask_value;
  mode_t expected;
};

class AtomicFileModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(AtomicFileModes, CreatesTheFileWithItsPermissions) {
  TempDir dir;
  const auto& c = GetParam();
  const mode_t old = ::umask(c.umask_value);
  auto ok = write_file_atomically(dir.path() / "f", "secret", c.access);
  ::umask(old);
  ASSERT_TRUE(ok) << ok.error().text();
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, AtomicFileModes,
                         ::testing::Values(ModeCase{"Default", FileAccess::kDefault, 022, 0644},
                                           ModeCase{"OwnerOnly", FileAccess::kOwnerOnly, 022, 0600},
                                           ModeCase{"OwnerOnlyOpenUmask", FileAccess::kOwnerOnly, 0,
                                                    0600}),
                         [](const auto& info) { return info.param.name; });

TEST(AtomicFile, AFullDiskLeavesTheOldFileIntact) {
  TempDir dir;
  const auto path = dir.path() / "topology.json";
  ASSERT_TRUE(write_file_atomically(path, "old"));
  // A file-size limit makes write() fail with EFBIG as a full disk would.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit tiny = old_limit;
  tiny.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  auto result = write_file_atomically(path, std::string(4096, 'n'));
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, previous);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().text().find("cannot write"), std::string::npos) << result.error().text();
  EXPECT_EQ(*read_file(path), "old");
  EXPECT_EQ(entries_in(dir.path()), 1u) << "the temporary file is removed";
}

TEST(AtomicFile, AReadOnlyFolderLeavesTheOldFileIntact) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir dir;
  const auto path = dir.path() / "daemon.json";
  ASSERT_TRUE(write_file_atomically(path, "old"));
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto result = write_file_atomically(path, "new");
  fs::permissions(dir.path(), fs::perms::owner_all);
  ASSERT_FALSE(result);
  EXPECT_EQ(*read_file(path), "old");
}

TEST(AtomicFile, MoveAsideKeepsABadFileForLaterInspection) {
  TempDir dir;
  const auto path = dir.path() / "daemon.json";
  ASSERT_TRUE(write_file_atomically(path, "older bad"));
  ASSERT_TRUE(move_aside_as_bad(path));
  ASSERT_TRUE(write_file_atomically(path, "newer bad"));
  auto bad = move_aside_as_bad(path);
  ASSERT_TRUE(bad);
  EXPECT_EQ(*bad, dir.path() / "daemon.json.bad");
  EXPECT_EQ(*read_file(*bad), "newer bad");
  EXPECT_FALSE(fs::exists(path));
}

TEST(AtomicFile, ReadingAMissingFileIsAnError) {
  TempDir dir;
  auto r = read_file(dir.path() / "nope");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("No such file"), std::string::npos);
}

}  // namespace
}  // namespace velkaro::runtime
