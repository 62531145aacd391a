#include "daemon/transfer/copy_limits.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/protocol/clipboard_content.hpp"
#include "daemon/clipboard/clipboard_read_state.hpp"
#include "daemon/transfer/free_disk_space.hpp"
#include "daemon/transfer/throttle_progress.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::transfer {
namespace {

namespace proto = core::protocol;
using namespace std::chrono_literals;
constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

std::vector<std::uint8_t> copy_of(std::vector<std::optional<std::uint64_t>> sizes) {
  proto::ClipboardContent content;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    content.files.push_back({"file" + std::to_string(i), sizes[i], std::nullopt});
  }
  content.offer = 7;
  return proto::encode_clipboard_content(content);
}

TEST(CopyLimitTest, TheLimitInBytesSaturatesFromTwoToTheFortyFourMegabytes) {
  struct Case {
    std::uint64_t mb;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {1, kMiB},
      {(std::uint64_t{1} << 44) - 1, 18'446'744'073'708'503'040ull},
      {std::uint64_t{1} << 44, kLargest},
      {kLargest, kLargest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mb);
    settings::DaemonSettings settings;
    settings.copy_limit_mb = c.mb;
    EXPECT_EQ(clipboard::clipboard_read_settings(settings).copy_limit, c.bytes);
  }
}

TEST(CopyLimitTest, ChecksTheSwitchThenTheSumOfTheListedSizes) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::uint64_t>> sizes;
    std::uint64_t limit;
    bool share_files;
    std::string error;  // empty: allowed
  };
  const Case cases[] = {
      {"exactly the limit", {kMiB - 10, 10, std::nullopt}, kMiB, true, ""},
      {"one byte over",
       {kMiB, 1},
       kMiB,
       true,
       "the copy takes 1.0 MB, over the 1.0 MB this machine accepts"},
      {"two megabytes over one",
       {2 * kMiB},
       kMiB,
       true,
       "the copy takes 2.0 MB, over the 1.0 MB this machine accepts"},
      {"files off, total 0",
       {std::nullopt, 0},
       kLargest,
       false,
       "files are turned off on this machine"},
      {"files off, no entries", {}, kLargest, false, "files are turned off on this machine"},
      // 2^63 + 2^63 wraps to 0 in 64 bits; the sum saturates instead.
      {"sizes adding past 2^64",
       {std::uint64_t{1} << 63, std::uint64_t{1} << 63},
       kLargest,
       true,
       "the copy takes 17179869184.0 GB, over the 17179869184.0 GB this machine accepts"},
      {"no limit", {kLargest}, kLargest, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_copy_allowed(copy_of(c.sizes), c.limit, c.share_files);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().text();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().text(), c.error);
    }
  }
}

TEST(CopyLimitTest, RefusesWhatDoesNotDecodeAndCopiesOfTooManyEntries) {
  const std::vector<std::uint8_t> garbage{0xff, 0x00, 0x13};
  EXPECT_FALSE(check_copy_allowed(garbage, kLargest, true));

  auto many = copy_of(std::vector<std::optional<std::uint64_t>>(10'001, std::nullopt));
  auto refused = check_copy_allowed(many, kLargest, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "more than 10000 files and folders were copied");
  EXPECT_TRUE(check_copy_allowed(copy_of(std::vector<std::optional<std::uint64_t>>(10'000, 1)),
                                 kLargest, true));
}

TEST(ThrottleProgressTest, SendsAtMostOneEventEvery250Milliseconds) {
  runtime::ManualClock clock;
  auto events = runtime::broadcast_channel<ipc::messages::IpcEvent>(16);
  auto seen = events.subscribe();
  ProgressState state{&clock, events, "a", 1000, clock.now()};
  // (time moved before the call, received, whether an event goes out)
  const std::tuple<std::chrono::milliseconds, std::uint64_t, bool> steps[] = {
      {0ms, 10, false},   {249ms, 20, false}, {1ms, 30, true},    {100ms, 40, false},
      {149ms, 50, false}, {1ms, 60, true},    {1000ms, 70, true}, {0ms, 80, false},
  };
  for (const auto& [moved, received, sent] : steps) {
    SCOPED_TRACE(received);
    clock.advance(moved);
    throttle_progress(state, received);
    auto event = seen.try_receive();
    EXPECT_EQ(event.has_value(), sent);
    if (event) {
      EXPECT_EQ(*event,
                ipc::messages::IpcEvent(ipc::messages::event::CopyProgress{"a", received, 1000}));
    }
  }
}

TEST(FreeDiskSpaceTest, AnswersForAFolderAndNotForAPathThatIsNotThere) {
  testing::TempDir dir;
  auto free = free_disk_space(dir.path());
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
  EXPECT_FALSE(free_disk_space(dir.path() / "missing" / "deeper"));
}

}  // namespace
}  // namespace velkaro::daemon::transfer
