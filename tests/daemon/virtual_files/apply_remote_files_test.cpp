#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../clipboard/clipboard_fixture.hpp"
#include "core/protocol/clipboard_content.hpp"
#include "daemon/clipboard/apply_remote_content.hpp"
#include "daemon/files/sip_hasher.hpp"
#include "runtime/clock.hpp"

namespace velkaro::daemon::clipboard {
namespace {

namespace proto = core::protocol;
using testing_support::ClipboardFixture;

proto::ClipboardContent offered_folder() {
  proto::ClipboardContent content;
  content.files = {{"a", std::nullopt, std::nullopt}, {"a/b.txt", 5, std::nullopt}};
  content.offer = 0x1234;
  return content;
}

enum class Bytes { kOffered, kUndecodable };

struct FilesCase {
  std::string name;
  Bytes bytes;
  std::optional<std::string> offer_error;  // the offer's failure, if it fails
  std::string error;                       // empty: success
};
class ApplyRemoteFiles : public ::testing::TestWithParam<FilesCase> {};

// The files go to the offer with the copy's requester; only a success
// records the write, and a failure lets go of the requester, which ends the
// copy's pull.
TEST_P(ApplyRemoteFiles, RecordsOnlyWhatWasOffered) {
  const auto& c = GetParam();
  ClipboardFixture f;
  f.state.placed_files = {f.dir.path() / "earlier"};
  f.state.last_sequence = 99;
  const auto bytes = c.bytes == Bytes::kOffered ? proto::encode_clipboard_content(offered_folder())
                                                : std::vector<std::uint8_t>{0xff, 0x00};
  auto [jobs, pull] = runtime::unbounded_queue<transfer::PullJob>();
  transfer::PullRequester requester(std::move(jobs), runtime::system_clock());

  std::optional<proto::ClipboardContent> offered;
  std::optional<transfer::PullRequester> kept;
  VirtualFilesOffer offer = [&](const proto::ClipboardContent& content,
                                transfer::PullRequester given) -> Result<void> {
    offered = content;
    if (c.offer_error) return fail(*c.offer_error);
    kept.emplace(std::move(given));
    return {};
  };
  auto result = apply_remote_files(f.clipboard, f.state, bytes, std::move(requester), offer);

  if (c.error.empty()) {
    ASSERT_TRUE(result.has_value()) << result.error().chain_text();
    EXPECT_EQ(*result, proto::describe_clipboard_content(offered_folder()));
    EXPECT_EQ(offered, offered_folder());
    EXPECT_TRUE(f.state.placed_files.empty());
    EXPECT_EQ(f.state.last_sequence, f.fake->sequence);
    EXPECT_EQ(f.state.last_fingerprint, files::content_fingerprint(bytes));
    EXPECT_FALSE(pull.finished());  // the offer holds the requester
    return;
  }
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), c.error);
  EXPECT_EQ(offered.has_value(), c.bytes == Bytes::kOffered);
  EXPECT_EQ(f.state.placed_files.size(), 1u);
  EXPECT_EQ(f.state.last_sequence, 99u);
  EXPECT_FALSE(f.state.last_fingerprint);
  EXPECT_TRUE(pull.finished());
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyRemoteFiles,
                         ::testing::Values(FilesCase{"Offered", Bytes::kOffered, std::nullopt, ""},
                                           FilesCase{
                                               "OfferFails", Bytes::kOffered,
                                               "a\\b.txt has a path too long for virtual files",
                                               "a\\b.txt has a path too long for virtual files"},
                                           FilesCase{"Undecodable", Bytes::kUndecodable,
                                                     std::nullopt, "undecodable clipboard"}),
                         [](const auto& info) { return info.param.name; });

#ifndef _WIN32
// Without virtual files on this system the copy is refused as such, so
// that the caller fetches it whole.
TEST(ApplyRemoteFilesHere, FailsWhereTheSystemHasNoVirtualFiles) {
  ClipboardFixture f;
  auto [jobs, pull] = runtime::unbounded_queue<transfer::PullJob>();
  auto result =
      apply_remote_files(f.clipboard, f.state, proto::encode_clipboard_content(offered_folder()),
                         transfer::PullRequester(std::move(jobs), runtime::system_clock()));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "virtual files are not offered on this system");
  EXPECT_TRUE(pull.finished());
}
#endif

}  // namespace
}  // namespace velkaro::daemon::clipboard
