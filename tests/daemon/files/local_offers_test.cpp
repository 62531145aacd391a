#include "daemon/files/local_offers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkaro::daemon::files {
namespace {

std::vector<OfferedFile> files_of(std::vector<std::string> paths) {
  std::vector<OfferedFile> files;
  for (auto& p : paths) {
    if (p.empty()) {
      files.push_back({std::nullopt});
    } else {
      files.push_back({std::filesystem::path(p)});
    }
  }
  return files;
}

std::vector<std::uint64_t> queued_ids(const OfferQueue& queue) {
  std::vector<std::uint64_t> ids;
  for (const auto& offer : queue.offers) ids.push_back(offer.id);
  return ids;
}

TEST(LocalOffersTest, PathsCompareComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"C:\\copy\\a.txt", "C:/copy/a.txt", true},
      {"/home/u/copy/a.txt", "/home/u//copy/./a.txt", true},
      {"/home/u/copy/", "/home/u/copy", true},
      {"\\home\\u", "/home/u", true},
      {"/home/u/a.txt", "home/u/a.txt", false},
      {"/home/u/A.txt", "/home/u/a.txt", false},
      {"/home/u/a.txt ", "/home/u/a.txt", false},
      {"/home/u/../a.txt", "/home/a.txt", false},
      {"/home/u/a.txt", "/home/u/a.txt/b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_offered_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(same_offered_path(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

TEST(LocalOffersTest, AnUnchangedCopyKeepsItsOfferAndMovesToTheFront) {
  OfferQueue queue;
  const auto first = *find_or_add_offer(queue, files_of({"/c/a.txt", "", "/c/d/b.bin"}), 7);
  const auto other = *find_or_add_offer(queue, files_of({"/c/other"}), 8);
  ASSERT_NE(first, other);
  ASSERT_EQ(queued_ids(queue), (std::vector{other, first}));

  // The same entries written differently are the same copy; its own list stays.
  EXPECT_EQ(*find_or_add_offer(queue, files_of({"/c//a.txt", "", "/c/./d/b.bin"}), 7), first);
  EXPECT_EQ(queued_ids(queue), (std::vector{first, other}));
  ASSERT_EQ(queue.offers.front().files.size(), 3u);
  EXPECT_EQ(queue.offers.front().files[0].path, std::filesystem::path("/c/a.txt"));

  // A changed file gives another fingerprint: a new offer, the old one stays.
  const auto changed = *find_or_add_offer(queue, files_of({"/c/a.txt", "", "/c/d/b.bin"}), 9);
  EXPECT_NE(changed, first);
  EXPECT_EQ(queued_ids(queue), (std::vector{changed, first, other}));
}

TEST(LocalOffersTest, ASharedFingerprintWithOtherEntriesIsANewOffer) {
  const std::vector<std::vector<std::string>> others = {
      {"/c/a.txt", ""},                        // shorter
      {"/c/a.txt", "", "/c/d/b.bin", "/c/e"},  // longer
      {"/c/a.txt", "", "/c/d/B.bin"},          // another path
      {"/c/a.txt", "/c/d", "/c/d/b.bin"},      // a file where the folder was
      {"", "", "/c/d/b.bin"},                  // a folder where the file was
  };
  for (const auto& paths : others) {
    OfferQueue queue;
    const auto first = *find_or_add_offer(queue, files_of({"/c/a.txt", "", "/c/d/b.bin"}), 7);
    const auto second = *find_or_add_offer(queue, files_of(paths), 7);
    EXPECT_NE(second, first) << paths.size();
    EXPECT_EQ(queue.offers.size(), 2u);
  }
}

TEST(LocalOffersTest, OnlyTheFourNewestOffersStay) {
  OfferQueue queue;
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 4; ++i) {
    ids.push_back(*find_or_add_offer(queue, files_of({"/c/" + std::to_string(i)}), i));
  }
  EXPECT_TRUE(has_offer(queue, ids[0]));
  EXPECT_EQ(find_offered_file(queue, ids[0], 0), std::filesystem::path("/c/0"));

  // Reusing the oldest drops nothing; the next new copy pushes out the then
  // oldest one.
  EXPECT_EQ(*find_or_add_offer(queue, files_of({"/c/0"}), 0), ids[0]);
  EXPECT_EQ(queue.offers.size(), 4u);
  const auto fifth = *add_offer(queue, files_of({"/c/4"}));
  EXPECT_EQ(queued_ids(queue), (std::vector{fifth, ids[0], ids[3], ids[2]}));
  EXPECT_FALSE(has_offer(queue, ids[1]));
  EXPECT_EQ(find_offered_file(queue, ids[1], 0), std::nullopt);
}

TEST(LocalOffersTest, AnOfferWithoutFingerprintIsNeverReused) {
  OfferQueue queue;
  const auto first = *add_offer(queue, files_of({"/c/a.txt"}));
  const auto second = *add_offer(queue, files_of({"/c/a.txt"}));
  EXPECT_NE(first, second);
  const auto third = *find_or_add_offer(queue, files_of({"/c/a.txt"}), 0);
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
  EXPECT_EQ(queue.offers.size(), 3u);
}

TEST(LocalOffersTest, FindOfferedFileGivesOnlyFilesOfAQueuedOffer) {
  OfferQueue queue;
  const auto id = *add_offer(queue, files_of({"/c/a.txt", "", "/c/d/b.bin"}));
  EXPECT_EQ(find_offered_file(queue, id, 0), std::filesystem::path("/c/a.txt"));
  EXPECT_EQ(find_offered_file(queue, id, 2), std::filesystem::path("/c/d/b.bin"));
  EXPECT_EQ(find_offered_file(queue, id, 1), std::nullopt);  // a folder
  EXPECT_EQ(find_offered_file(queue, id, 3), std::nullopt);  // the number of entries
  EXPECT_EQ(find_offered_file(queue, id, UINT32_MAX), std::nullopt);
  EXPECT_EQ(find_offered_file(queue, id + 1, 0), std::nullopt);
  EXPECT_FALSE(has_offer(queue, id + 1));
  // The lookup leaves the offer in place.
  EXPECT_EQ(queued_ids(queue), (std::vector{id}));
}

}  // namespace
}  // namespace velkaro::daemon::files
