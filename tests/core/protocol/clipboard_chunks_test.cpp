#include "core/protocol/clipboard_chunks.hpp"

#include <gtest/gtest.h>

namespace velkaro::core::protocol {
namespace {

std::vector<std::uint8_t> bytes_of(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7);
  return b;
}

struct SplitCase {
  std::string name;
  std::size_t size;
  std::vector<std::size_t> chunk_sizes;
};
class SplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, CutsIntoFullChunksAndARemainderThatReassemble) {
  const auto& c = GetParam();
  const auto content = bytes_of(c.size);
  const auto chunks = split_clipboard_chunks(3, content);
  ASSERT_EQ(chunks.size(), c.chunk_sizes.size());
  ClipboardReassembly state;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].data.size(), c.chunk_sizes[i]);
    EXPECT_EQ(chunks[i].offset, i * kClipboardChunkSize);
    EXPECT_EQ(chunks[i].total, c.size);
    EXPECT_EQ(chunks[i].id, 3u);
    auto outcome = reassemble_clipboard_chunk(state, chunks[i]);
    if (i + 1 < chunks.size()) {
      EXPECT_TRUE(std::holds_alternative<ChunkPending>(outcome));
    } else {
      ASSERT_TRUE(std::holds_alternative<ChunkComplete>(outcome));
      EXPECT_EQ(std::get<ChunkComplete>(outcome).content, content);
    }
  }
  EXPECT_FALSE(state.active);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SplitTest,
                         testing::Values(SplitCase{"Empty", 0, {0}}, SplitCase{"OneByte", 1, {1}},
                                         SplitCase{"ExactlyOneChunk", 65'536, {65'536}},
                                         SplitCase{"OneByteOver", 65'537, {65'536, 1}},
                                         SplitCase{
                                             "ThreeChunks", 140'000, {65'536, 65'536, 8'928}}),
                         [](const auto& info) { return info.param.name; });

ClipboardChunk chunk(std::uint64_t id, std::uint32_t total, std::uint32_t offset,
                     std::size_t size) {
  return ClipboardChunk{id, total, offset, std::vector<std::uint8_t>(size, 0x55)};
}

// A sequence of chunks fed to one fresh state, and the outcome of each as
// "pending", "complete:<n bytes>" or the refusal's text.
struct ReassemblyCase {
  std::string name;
  std::vector<ClipboardChunk> chunks;
  std::vector<std::string> outcomes;
};
class ReassemblyTest : public testing::TestWithParam<ReassemblyCase> {};

std::string describe(const ChunkOutcome& o) {
  if (std::holds_alternative<ChunkPending>(o)) return "pending";
  if (const auto* c = std::get_if<ChunkComplete>(&o)) {
    return "complete:" + std::to_string(c->content.size());
  }
  return std::get<ChunkRefused>(o).reason;
}

TEST_P(ReassemblyTest, AnswersEachChunkInTurn) {
  const auto& c = GetParam();
  ClipboardReassembly state;
  std::vector<std::string> outcomes;
  for (const auto& ch : c.chunks)
    outcomes.push_back(describe(reassemble_clipboard_chunk(state, ch)));
  EXPECT_EQ(outcomes, c.outcomes);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ReassemblyTest,
    testing::Values(
        ReassemblyCase{"LargestAccepted", {chunk(1, 33'554'432, 0, 0)}, {"pending"}},
        ReassemblyCase{"OverTheLimit",
                       {chunk(1, 33'554'433, 0, 0)},
                       {"a clipboard of 33554433 bytes is over the limit of 33554432"}},
        ReassemblyCase{"FirstChunkLongerThanTotal",
                       {chunk(4, 2, 0, 3)},
                       {"clipboard 4 is longer than announced"}},
        ReassemblyCase{"ContinuationWithoutTransfer",
                       {chunk(2, 10, 5, 5)},
                       {"part at 5 of clipboard 2 arrived out of order"}},
        ReassemblyCase{"LaterChunkTwiceAbandonsTransfer",
                       {chunk(1, 15, 0, 5), chunk(1, 15, 5, 5), chunk(1, 15, 5, 5),
                        chunk(1, 15, 10, 5), chunk(2, 3, 0, 3)},
                       {"pending", "pending", "part at 5 of clipboard 1 arrived out of order",
                        "part at 10 of clipboard 1 arrived out of order", "complete:3"}},
        ReassemblyCase{"FirstChunkTwiceRestarts",
                       {chunk(1, 10, 0, 5), chunk(1, 10, 0, 5), chunk(1, 10, 5, 5)},
                       {"pending", "pending", "complete:10"}},
        ReassemblyCase{"NewTransferReplacesHalfCollected",
                       {chunk(4, 10, 0, 5), chunk(5, 6, 0, 3), chunk(5, 6, 3, 3)},
                       {"pending", "pending", "complete:6"}},
        ReassemblyCase{"OtherIdContinuing",
                       {chunk(4, 10, 0, 5), chunk(9, 10, 5, 5)},
                       {"pending", "part at 5 of clipboard 9 arrived out of order"}},
        ReassemblyCase{"ContinuingTotalIsNotLookedAt",
                       {chunk(4, 10, 0, 5), chunk(4, 999, 5, 5)},
                       {"pending", "complete:10"}},
        ReassemblyCase{"RunsPastTotal",
                       {chunk(4, 10, 0, 5), chunk(4, 10, 5, 6)},
                       {"pending", "clipboard 4 is longer than announced"}},
        ReassemblyCase{"EmptyContentCompletesAtOnce", {chunk(1, 0, 0, 0)}, {"complete:0"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::core::protocol
