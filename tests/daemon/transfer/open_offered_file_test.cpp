#include "daemon/transfer/open_offered_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "async_test.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::transfer {
namespace {

using velkaro::testing::run_to_end;

// The rest of the file, read by the blocking call itself or through
// read_offered_file on the blocking pool: both continue from the same
// position.
std::string read_rest(OfferedFile& file, bool through_pool_or_cache = false) {
  std::string out;
  std::array<std::uint8_t, 3> block{};  // small, so that reads repeat
  for (;;) {
    auto got =
        through_pool_or_cache ? run_to_end(read_offered_file(file, block)) : file.read(block);
    EXPECT_TRUE(got) << got.error().text();
    if (!got || *got == 0) return out;
    if (out.size() > 64) return out;  // reads that never reach the end
    out.append(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

class OpenOfferedFileTest : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(path_, std::ios::binary) << "0123456789"; }
  velkaro::testing::TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "notes.txt";
};

TEST_F(OpenOfferedFileTest, GivesTheRestOfTheFileFromTheOffset) {
  struct Case {
    std::uint64_t offset;
    std::string rest;
  };
  for (const bool async : {false, true}) {
    for (const Case& c : {Case{0, "0123456789"}, Case{4, "456789"}, Case{10, ""}}) {
      SCOPED_TRACE(::testing::Message() << "offset " << c.offset << (async ? ", async" : ""));
      auto opened = run_to_end(open_offered_file(path_, 10, c.offset));
      ASSERT_TRUE(opened) << opened.error().text();
      EXPECT_EQ(opened->length, 10 - c.offset);
      EXPECT_EQ(read_rest(*opened->file, async), c.rest);
    }
  }
}

TEST_F(OpenOfferedFileTest, RefusesAFileThatIsNotAsCopied) {
  struct Case {
    std::string name;
    std::filesystem::path path;
    std::uint64_t size;
    std::uint64_t offset;
    std::string error;
  };
  const Case cases[] = {
      {"one byte shorter", path_, 11, 0, "notes.txt changed since it was copied"},
      {"one byte longer", path_, 9, 0, "notes.txt changed since it was copied"},
      {"offset one past the end", path_, 10, 11, "notes.txt changed since it was copied"},
      {"largest offset and size", path_, UINT64_MAX, UINT64_MAX,
       "notes.txt changed since it was copied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = run_to_end(open_offered_file(c.path, c.size, c.offset));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), c.error);
  }
  // A folder where the file was: Windows does not open it as a file at all.
  const auto folder = dir_.path().filename().string();
  auto opened = run_to_end(open_offered_file(dir_.path(), 0, 0));
  ASSERT_FALSE(opened);
#ifdef _WIN32
  EXPECT_TRUE(opened.error().text().starts_with(folder + " cannot be read: "))
      << opened.error().text();
#else
  EXPECT_EQ(opened.error().text(), folder + " changed since it was copied");
  // A pipe where the file was is refused at once, not waited on.
  const auto pipe = dir_.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto piped = run_to_end(open_offered_file(pipe, 0, 0));
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error().text(), "pipe changed since it was copied");
#endif
  auto missing = run_to_end(open_offered_file(dir_.path() / "gone.bin", 1, 0));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text().starts_with("gone.bin cannot be read: "))
      << missing.error().text();
}

TEST(OfferedFileNameTest, IsTheLastComponentOrTheWholePath) {
  EXPECT_EQ(offered_file_name(std::filesystem::path("/copy/sub/a b.txt")), "a b.txt");
  EXPECT_EQ(offered_file_name(std::filesystem::path("/")), "/");
#ifndef _WIN32
  // Bytes that are not UTF-8 are replaced, not passed on.
  EXPECT_EQ(offered_file_name(std::filesystem::path("/copy/a\xff.txt")), "a\xEF\xBF\xBD.txt");
#endif
}

}  // namespace
}  // namespace velkaro::daemon::transfer
