// The parts of the state-file writer that both systems share: keeping files
// that failed to load, and clearing temporary files of a killed writer.

#include <filesystem>

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include "runtime/atomic_file.hpp"
#include "runtime/logging.hpp"
#include "temp_dir.hpp"

namespace velkaro::runtime {
namespace {

namespace fs = std::filesystem;
using velkaro::testing::TempDir;

TEST(StaleTemporaryFiles, TheFirstWriteRemovesOnlyThoseOfItsOwnFile) {
  TempDir dir;
  const auto path = dir.path() / "daemon.json";
  const auto stale = dir.path() / "daemon.json.tmp-0123456789ab";
  const auto keep = {dir.path() / "daemon.json.tmp-notours",
                     dir.path() / "topology.json.tmp-0123456789ab",
                     dir.path() / "daemon.json.tmp-0123456789abc"};
  ASSERT_TRUE(write_file_atomically(stale, "half"));
  for (const auto& p : keep) ASSERT_TRUE(write_file_atomically(p, "other"));
  ASSERT_TRUE(write_file_atomically(path, "whole"));
  EXPECT_FALSE(fs::exists(stale));
  for (const auto& p : keep) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_EQ(*read_file(path), "whole");
}

TEST(UnloadableFiles, TheSaveMovesARememberedFileAsideOnceAndOnlyThat) {
  TempDir dir;
  auto log = make_module_logger("velkaro_test");
  const auto path = dir.path() / "daemon.json";
  const auto other = dir.path() / "topology.json";
  ASSERT_TRUE(write_file_atomically(path, "broken"));
  ASSERT_TRUE(write_file_atomically(other, "fine"));
  remember_unloadable(path);
  ASSERT_TRUE(move_aside_if_unloadable(other, *log));
  EXPECT_TRUE(fs::exists(other));
  ASSERT_TRUE(move_aside_if_unloadable(path, *log));
  EXPECT_EQ(*read_file(dir.path() / "daemon.json.bad"), "broken");
  EXPECT_FALSE(fs::exists(path));
  // Once moved, a later save has nothing more to move.
  ASSERT_TRUE(write_file_atomically(path, "new"));
  ASSERT_TRUE(move_aside_if_unloadable(path, *log));
  EXPECT_EQ(*read_file(path), "new");
}

TEST(UnloadableFiles, AFileThatCannotBeMovedStaysAndTheSaveIsRefused) {
  TempDir dir;
  auto log = make_module_logger("velkaro_test");
  const auto path = dir.path() / "daemon.json";
  ASSERT_TRUE(write_file_atomically(path, "keys of every client"));
  // A folder that is not empty stands where the .bad file would go.
  ASSERT_TRUE(write_file_atomically(dir.path() / "daemon.json.bad" / "x", "x"));
  remember_unloadable(path);
  EXPECT_FALSE(move_aside_if_unloadable(path, *log));
  EXPECT_EQ(*read_file(path), "keys of every client");
  fs::remove_all(dir.path() / "daemon.json.bad");
  ASSERT_TRUE(move_aside_if_unloadable(path, *log));
  EXPECT_EQ(*read_file(dir.path() / "daemon.json.bad"), "keys of every client");
  forget_unloadable(path);
}

}  // namespace
}  // namespace velkaro::runtime
