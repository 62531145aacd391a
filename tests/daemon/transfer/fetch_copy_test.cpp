#include "daemon/transfer/fetch_copy.hpp"

#include "log_lines.hpp"
#include "receive_fixture.hpp"

namespace velkaro::daemon::transfer::receive_test {
namespace {

class FetchCopyTest : public ReceiveTest {
 protected:
  void set(std::function<void(settings::DaemonSettings&)> change) {
    rt_.block_on([](SharedState s,
                    std::function<void(settings::DaemonSettings&)> c) -> asio::awaitable<void> {
      auto guard = co_await s->write();
      c(guard->settings);
    }(state_, std::move(change)));
  }
  CopyReceive fetch(const proto::ClipboardContent& content, DataConnector c) {
    return rt_.block_on(
        fetch_copy_before_paste(proto::encode_clipboard_content(content), std::move(c), handles()));
  }
};

TEST_F(FetchCopyTest, ACopyThisMachineDoesNotTakeIsRefusedBeforeAnythingIsFetched) {
  constexpr std::uint64_t kMiB = 1'048'576;
  struct Case {
    const char* name;
    std::function<void(settings::DaemonSettings&)> settings;
    std::vector<proto::ClipboardFile> files;
    std::string reason;
  };
  const Case cases[] = {
      {"files turned off",
       [](settings::DaemonSettings& s) { s.share_files = false; },
       {{"empty", 0u, std::nullopt}},
       "files are turned off on this machine"},
      {"over a 1 MB limit",
       [](settings::DaemonSettings& s) { s.copy_limit_mb = 1; },
       {{"big", 2 * kMiB, std::nullopt}},
       "the copy takes 2.0 MB, over the 1.0 MB this machine accepts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set([](settings::DaemonSettings& s) { s = settings::DaemonSettings{}; });
    set(c.settings);
    proto::ClipboardContent content;
    content.files = c.files;
    content.offer = 3;
    auto calls = std::make_shared<std::atomic<int>>(0);
    DataConnector never = [calls]() -> asio::awaitable<Result<std::unique_ptr<net::TlsStream>>> {
      ++*calls;
      co_return fail("not to be called");
    };
    EXPECT_FALSE(fetch(content, never));
    EXPECT_EQ(*calls, 0);
    const auto all = events();
    EXPECT_TRUE(progress(all).empty());
    const auto n = notices(all);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0], (event::Notice{"Copy didn't arrive", files::capitalize_first(c.reason)}));
    EXPECT_EQ(ring().back(), "warn Clipboard Not received: " + c.reason);
    EXPECT_TRUE(copy_folders().empty());
  }
}

TEST_F(FetchCopyTest, WithoutVirtualFilesTheCopyIsFetchedWholeByTheReceiveItReturns) {
  velkaro::testing::LogLines log;
  auto offers = std::make_shared<files::OfferQueue>();
  write_file(source_.path() / "doc.txt", pattern(70'000));
  proto::ClipboardContent content;
  content.files = {{"doc.txt", 70'000u, std::nullopt}};
  {
    std::lock_guard lock(offers->mu);
    content.offer = *files::add_offer(*offers, {{source_.path() / "doc.txt"}});
  }
  auto receive = fetch(content, serving(offers));
  ASSERT_TRUE(receive);
  finish(*receive);
  EXPECT_TRUE(
      log.has("debug Fetching the copy before it is pasted: "
              "virtual files are not offered on this system"));
  const auto folder = copy_folders().at(0);
  EXPECT_EQ(read_file(folder / "doc.txt"), pattern(70'000));
  EXPECT_EQ(clipboard_files(), std::vector<fs::path>{folder / "doc.txt"});
  const auto n = notices(events());
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].title, "Copy ready to paste");
}

}  // namespace
}  // namespace velkaro::daemon::transfer::receive_test
