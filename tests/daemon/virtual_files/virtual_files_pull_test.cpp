// A copy's streams read the way a pasting program reads them, through the
// real pull task against the serving code over loopback TLS: files pulled
// in pieces, files carried in memory, and streams that keep the pull alive
// after the data object's content is gone.

#include <gtest/gtest.h>

#include "../transfer/pull_fixture.hpp"
#include "daemon/virtual_files/virtual_formats.hpp"
#include "log_lines.hpp"

namespace velkaro::daemon::transfer::pull_test {
namespace {

namespace vf = virtual_files;

// Reads a stream to its end in pieces of `piece` bytes.
Result<Bytes> read_stream(vf::FileStreamState& stream, std::uint32_t piece) {
  Bytes all;
  Bytes buffer(piece);
  for (;;) {
    std::uint32_t done = 0;
    const vf::HResult result = stream.read(buffer.data(), piece, &done);
    if (result != vf::kSOk && result != vf::kSFalse) return fail("read failed");
    all.insert(all.end(), buffer.begin(), buffer.begin() + done);
    if (result == vf::kSFalse) return all;
  }
}

TEST_F(PullTest, StreamsOfAVirtualCopyDeliverEveryFileIdenticalAndOutliveTheObject) {
  make_copy({{"dir", std::nullopt},
             {"a.bin", 200'000},
             {"small.txt", 300, true},
             {"empty", 0},
             {"b.bin", 70'001}});
  start();
  auto content = vf::virtual_files_content(content_.files, *requester_);
  ASSERT_TRUE(content.has_value()) << content.error().text();
  requester_.reset();

  std::vector<std::pair<std::uint32_t, vf::FileStreamState>> streams;
  for (std::uint32_t i = 0; i < content->entries.size(); ++i) {
    auto data = vf::virtual_data(*content,
                                 {vf::VirtualFormatKind::kContents, static_cast<std::int32_t>(i)});
    if (!content->entries[i].size) {
      EXPECT_EQ(data.error(), vf::kDvELindex);
      continue;
    }
    ASSERT_TRUE(data.has_value()) << "entry " << i;
    streams.emplace_back(i, std::move(std::get<vf::StreamData>(*data).stream));
  }
  // The object lets go of its content (and its requester) before the paste
  // reads: the streams' own requesters keep the pull going.
  { vf::VirtualContent gone = std::move(*content); }

  for (auto& [index, stream] : streams) {
    SCOPED_TRACE(index);
    EXPECT_EQ(stream.size(), sources_[index].size());
    velkaro::testing::LogLines log;
    auto got = read_stream(stream, 16'384);
    ASSERT_TRUE(got.has_value()) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(*got, sources_[index]);
  }
  // The in-memory file was never asked for; the pulled ones once each.
  std::vector<std::uint32_t> asked;
  for (const auto& r : recorder_->requests(0)) asked.push_back(r.file);
  std::sort(asked.begin(), asked.end());
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{1, 4}));
  EXPECT_EQ(recorder_->count(), 1u);

  // The last stream gone, the pull ends and closes its connection.
  streams.clear();
  EXPECT_TRUE(recorder_->wait_closed(0));
}

}  // namespace
}  // namespace velkaro::daemon::transfer::pull_test
