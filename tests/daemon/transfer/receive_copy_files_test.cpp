#include "daemon/transfer/receive_copy_files.hpp"

#include "core/protocol/message_text.hpp"
#include "daemon/files/copy_walk.hpp"
#include "daemon/transfer/copy_limits.hpp"
#include "file_job_fault.hpp"
#include "receive_fixture.hpp"
#include "small_volume.hpp"

namespace velkaro::daemon::transfer::receive_test {
namespace {

struct SourceEntry {
  std::string path;
  std::optional<Bytes> bytes;  // none: a folder
};

// Writes the entries below the source folder, offers them as the serving
// side would and gives the copy that names them.
proto::ClipboardContent offer_copy(const fs::path& root, const std::vector<SourceEntry>& entries,
                                   files::OfferQueue& offers) {
  proto::ClipboardContent content;
  std::vector<files::OfferedFile> offered;
  for (const auto& e : entries) {
    const auto local = root / e.path;
    if (e.bytes) {
      write_file(local, *e.bytes);
      content.files.push_back({e.path, e.bytes->size(), std::nullopt});
      offered.push_back({local});
    } else {
      fs::create_directories(local);
      content.files.push_back({e.path, std::nullopt, std::nullopt});
      offered.push_back({std::nullopt});
    }
  }
  std::lock_guard lock(offers.mu);
  content.offer = *files::add_offer(offers, std::move(offered));
  return content;
}

// A folder of forty files whose sizes fall on both sides of a buffer's
// bounds, then a file of 5 MiB.
std::vector<SourceEntry> forty_and_five_mib() {
  std::vector<SourceEntry> entries{{"many", std::nullopt}};
  const std::size_t sizes[] = {0, 1, kReceiveBufferSize - 1, kReceiveBufferSize,
                               kReceiveBufferSize + 1};
  for (unsigned i = 0; i < 40; ++i) {
    entries.push_back({"many/f" + std::to_string(i), pattern(sizes[i % 5] + i % 3, i)});
  }
  entries.push_back({"big.bin", pattern(5u << 20, 41)});
  return entries;
}

TEST_F(ReceiveTest, ServedCopiesLandInAFreshCopyFolderAndGoOnTheClipboard) {
  struct Case {
    const char* name;
    std::vector<SourceEntry> entries;
    std::string shown;                   // the progress name
    std::vector<std::string> top_level;  // on the clipboard, in order
  };
  const Case cases[] = {
      {"one folder holding one file",
       {{"a", std::nullopt}, {"a/b.txt", pattern(5000)}},
       "a",
       {"a"}},
      {"three files",
       {{"one", pattern(300'000, 1)}, {"two", pattern(0, 2)}, {"three", pattern(1, 3)}},
       "3 items",
       {"one", "two", "three"}},
      {"a tree with a file past one buffer",
       {{"top", std::nullopt},
        {"top/big.bin", pattern(2 * kReceiveBufferSize + 17, 4)},
        {"top/sub", std::nullopt},
        {"top/sub/small", pattern(10, 5)},
        {"side.txt", pattern(777, 6)}},
       "2 items",
       {"top", "side.txt"}},
      {"forty files and one of 5 MiB", forty_and_five_mib(), "2 items", {"many", "big.bin"}},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto offers = std::make_shared<files::OfferQueue>();
    const auto root = source_.path() / std::to_string(round++);
    auto content = offer_copy(root, c.entries, *offers);
    receive(content, serving(offers));

    const auto folders = copy_folders();
    ASSERT_EQ(folders.size(), 1u) << "earlier copies are cleared";
    const auto& folder = folders[0];
    for (const auto& e : c.entries) {
      SCOPED_TRACE(e.path);
      if (e.bytes) {
        EXPECT_EQ(read_file(folder / e.path), *e.bytes);
      } else {
        EXPECT_TRUE(fs::is_directory(folder / e.path));
      }
    }
    std::vector<fs::path> expected;
    for (const auto& t : c.top_level) expected.push_back(folder / t);
    EXPECT_EQ(clipboard_files(), expected);
    {
      std::lock_guard lock(task_state_->mu);
      EXPECT_EQ(task_state_->read.placed_files, expected) << "so that it is not sent back";
      EXPECT_TRUE(task_state_->read.last_fingerprint);
    }

    const auto total = *listed_total(content.files);
    const auto all = events();
    const auto p = progress(all);
    ASSERT_EQ(p.size(), 1u) << "the clock did not move: only the final event";
    EXPECT_EQ(p[0], (event::CopyProgress{c.shown, total, total}));
    const auto summary = proto::describe_clipboard_content(content);
    const auto n = notices(all);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].title, "Copy ready to paste");
    EXPECT_EQ(n[0].body, files::capitalize_first(summary));
    const auto entries = ring();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[entries.size() - 2], "info Clipboard Receiving " + files::format_size(total));
    EXPECT_EQ(entries.back(), "info Clipboard Pasteable here: " + summary);
    TearDown();
    pair_.reset();
  }
}

TEST_F(ReceiveTest, FortyFilesKeepThirtyTwoRequestsAhead) {
  proto::ClipboardContent content;
  content.offer = 99;
  content.files.push_back({"folder", std::nullopt, std::nullopt});
  for (int i = 0; i < 40; ++i) {
    content.files.push_back({"folder/f" + std::to_string(i), 100u + i, std::nullopt});
  }
  auto seen = std::make_shared<std::vector<proto::DataRequest>>();
  auto next_after_first = std::make_shared<std::optional<proto::DataRequest>>();
  receive(content, connector([seen, next_after_first](Owner o) -> asio::awaitable<void> {
            // Nothing is answered until 32 requests are in: fewer would leave both
            // sides waiting.
            for (int i = 0; i < 32; ++i) {
              auto r = co_await o.request();
              if (!r) co_return;
              seen->push_back(*r);
            }
            co_await o.ready_and(pattern(100));
            // The 33rd comes once the first file is in, before its second answer.
            *next_after_first = co_await o.request();
            if (!*next_after_first) co_return;
            seen->push_back(**next_after_first);
            for (std::size_t answered = 1; answered < 40; ++answered) {
              while (seen->size() <= answered) {
                auto r = co_await o.request();
                if (!r) co_return;
                seen->push_back(*r);
              }
              co_await o.ready_and(pattern(100 + answered));
            }
            // The receiver ends its sending side when it has all.
            auto after = co_await o.read();
            if (after) seen->clear();
          }));
  ASSERT_EQ(seen->size(), 40u);
  for (std::size_t i = 0; i < 40; ++i) {
    EXPECT_EQ((*seen)[i], (proto::DataRequest{99, static_cast<std::uint32_t>(i + 1), 0, 100 + i}));
  }
  ASSERT_TRUE(*next_after_first);
  EXPECT_EQ((*next_after_first)->file, 33u);
  const auto folder = copy_folders().at(0);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(read_file(folder / "folder" / ("f" + std::to_string(i))), pattern(100 + i));
  }
  EXPECT_EQ(clipboard_files(), std::vector<fs::path>{folder / "folder"});
}

TEST_F(ReceiveTest, AFailingOwnerEndsTheReceiveWithItsReasonAndKeepsWhatArrived) {
  const Bytes first = pattern(400'000, 7);
  const Bytes second = pattern(3000, 8);
  struct Case {
    const char* name;
    OwnerScript script;
    std::string reason;                        // "@first" stands for the first file's target
    std::optional<std::size_t> first_on_disk;  // bytes of the first file kept, if made
  };
  const Case cases[] = {
      {"Ready one byte short",
       [](Owner o) -> asio::awaitable<void> {
         co_await o.skip(2);
         const proto::DataMessage short_ready{proto::DataReady{400'000 - 1}};
         co_await o.send(short_ready);
       },
       "unexpected Ready { length: 399999 } for @first", std::nullopt},
      {"closed inside the file's bytes",
       [first](Owner o) -> asio::awaitable<void> {
         co_await o.skip(2);
         co_await o.send(proto::DataReady{first.size()});
         Bytes part(first.begin(), first.begin() + 300'000);
         co_await o.raw(std::move(part));
         o.close();
       },
       std::string(kFilesClosedConnection), 300'000},
      {"closed right after the file's Ready",
       [first](Owner o) -> asio::awaitable<void> {
         co_await o.skip(2);
         co_await o.send(proto::DataReady{first.size()});
         o.close();
       },
       std::string(kFilesClosedConnection), 0},
      {"closed before an answer",
       [](Owner o) -> asio::awaitable<void> {
         co_await o.skip(2);
         o.close();
       },
       std::string(kFilesClosedConnection), std::nullopt},
      {"refused",
       [](Owner o) -> asio::awaitable<void> {
         co_await o.skip(2);
         const proto::DataMessage refused{proto::DataRefused{"first changed since it was copied"}};
         co_await o.send(refused);
       },
       "first changed since it was copied", std::nullopt},
      {"a request from the owner",
       [](Owner o) -> asio::awaitable<void> {
         co_await o.skip(2);
         const proto::DataMessage request{proto::DataRequest{1, 2, 3, 4}};
         co_await o.send(request);
       },
       "unexpected Request { offer: 1, file: 2, offset: 3, size: 4 } for @first", std::nullopt},
      {"bytes past the first file's",
       [first](Owner o) -> asio::awaitable<void> {
         co_await o.skip(2);
         // The surplus reads as a frame far over the bound.
         const Bytes surplus{0xde, 0xad, 0xbe, 0xef, 0x01};
         auto bytes = first;
         bytes.insert(bytes.end(), surplus.begin(), surplus.end());
         co_await o.send(proto::DataReady{first.size()});
         co_await o.raw(std::move(bytes));
       },
       "a data frame of 3735928559 bytes", 400'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    proto::ClipboardContent content;
    content.offer = 5;
    content.files = {{"first", first.size(), std::nullopt},
                     {"second", second.size(), std::nullopt}};
    receive(content, connector(c.script));
    const auto folder = copy_folders().at(0);
    auto reason = c.reason;
    if (auto at = reason.find("@first"); at != std::string::npos) {
      reason.replace(at, 6, files::path_display_text(folder / "first"));
    }
    expect_failure(reason);
    if (c.first_on_disk) {
      EXPECT_EQ(read_file(folder / "first"),
                Bytes(first.begin(), first.begin() + static_cast<long>(*c.first_on_disk)));
    } else {
      EXPECT_FALSE(fs::exists(folder / "first"));
    }
    EXPECT_FALSE(fs::exists(folder / "second"));
    EXPECT_TRUE(clipboard_files().empty());
    TearDown();
    pair_.reset();
  }
}

TEST_F(ReceiveTest, AWriteThatFailsEndsTheReceiveAndWritesNothingAfterIt) {
  // Three blocks and some of the first file, then a second file. The served
  // bytes go on arriving while the failed block is written.
  const Bytes first = pattern(3 * kReceiveBufferSize + 5, 1);
  const Bytes second = pattern(1000, 2);
  struct Case {
    const char* name;
    int failing;  // the write job that fails, from 1
    std::string reason;
    std::optional<std::size_t> first_on_disk;  // none: not made
  };
  const Case cases[] = {
      {"the job that makes the file", 1, std::string(kBackgroundFailed), std::nullopt},
      {"the second block", 2, std::string(kBackgroundFailed), kReceiveBufferSize},
      {"the last block", 4, std::string(kBackgroundFailed), 3 * kReceiveBufferSize},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto offers = std::make_shared<files::OfferQueue>();
    const auto root = source_.path() / std::to_string(round++);
    auto content = offer_copy(root, {{"first", first}, {"second", second}}, *offers);
    {
      const velkaro::testing::FileJobFaultGuard fault(FileJob::write, c.failing, true);
      receive(content, serving(offers));
    }
    expect_failure(c.reason);
    const auto folder = copy_folders().at(0);
    if (c.first_on_disk) {
      EXPECT_EQ(read_file(folder / "first"),
                Bytes(first.begin(), first.begin() + static_cast<long>(*c.first_on_disk)));
    } else {
      EXPECT_FALSE(fs::exists(folder / "first"));
    }
    EXPECT_FALSE(fs::exists(folder / "second"));
    TearDown();
    pair_.reset();
  }
}

TEST_F(ReceiveTest, AFullVolumeEndsTheReceiveWithTheSystemsTextAndKeepsWhatFitted) {
  const auto volume = velkaro::testing::small_volume();
  if (!volume) GTEST_SKIP() << "no small volume (needs CAP_SYS_ADMIN)";
  cache_ = *volume / "clipboard";
  free_space_ = std::nullopt;  // as when the system cannot tell: the writes find out
  const Bytes first = pattern(2 * velkaro::testing::kSmallVolumeSize, 3);
  const Bytes second = pattern(1000, 4);
  auto offers = std::make_shared<files::OfferQueue>();
  auto content = offer_copy(source_.path(), {{"first", first}, {"second", second}}, *offers);
  receive(content, serving(offers));

  expect_failure(std::generic_category().message(ENOSPC));
  const auto folder = copy_folders().at(0);
  const auto kept = read_file(folder / "first");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LE(kept.size(), velkaro::testing::kSmallVolumeSize);
  EXPECT_EQ(kept, Bytes(first.begin(), first.begin() + static_cast<long>(kept.size())))
      << "what fitted is kept, in order";
  EXPECT_FALSE(fs::exists(folder / "second"));
  fs::remove_all(cache_);
}

TEST_F(ReceiveTest, BytesPastTheLastFileAreNeverLookedAt) {
  proto::ClipboardContent content;
  content.offer = 5;
  content.files = {{"only", 10u, std::nullopt}};
  receive(content, connector([](Owner o) -> asio::awaitable<void> {
            (void)co_await o.request();
            auto bytes = pattern(10);
            bytes.insert(bytes.end(), 64, 0xff);
            const proto::DataMessage ready{proto::DataReady{10}};
            co_await o.send(ready);
            co_await o.raw(std::move(bytes));
            (void)co_await o.read();
          }));
  const auto n = notices(events());
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].title, "Copy ready to paste");
}

TEST_F(ReceiveTest, ACopyWhoseFilesCameInsideItOpensTheConnectionButAsksForNothing) {
  proto::ClipboardContent content;
  content.offer = 5;
  content.files = {{"d", std::nullopt, std::nullopt},
                   {"d/in.txt", 3u, Bytes{'a', 'b', 'c'}},
                   {"empty", 0u, Bytes{}}};
  auto frames = std::make_shared<int>(0);
  receive(content, connector([frames](Owner o) -> asio::awaitable<void> {
            while (co_await o.read()) ++*frames;
          }));
  EXPECT_EQ(*connects_, 1);
  EXPECT_EQ(*frames, 0);
  const auto folder = copy_folders().at(0);
  EXPECT_EQ(read_file(folder / "d" / "in.txt"), (Bytes{'a', 'b', 'c'}));
  EXPECT_TRUE(fs::exists(folder / "empty"));
  EXPECT_EQ(clipboard_files(), (std::vector<fs::path>{folder / "d", folder / "empty"}));
  EXPECT_EQ(progress(events()).back(), (event::CopyProgress{"2 items", 3, 3}));
}

TEST_F(ReceiveTest, ChecksBeforeAndAfterTheConnection) {
  auto offers = std::make_shared<files::OfferQueue>();
  auto content = offer_copy(source_.path(), {{"a.bin", pattern(10'000)}}, *offers);
  struct Case {
    const char* name;
    std::optional<std::uint64_t> free;
    std::function<void(proto::ClipboardContent&)> change;
    std::string reason;  // empty: it arrives
    bool connects;
  };
  const Case cases[] = {
      {"free space equal to the total", 10'000, {}, "", true},
      {"free space unknown", std::nullopt, {}, "", true},
      {"one byte less free", 9'999, {}, "the copy takes 9 KB, and only 9 KB are free here", false},
      {"no offer id", std::nullopt, [](auto& c) { c.offer.reset(); },
       std::string(kCopyOffersNoFiles), true},
      {"a name leading out of the folder", std::nullopt,
       [](auto& c) {
         c.files.push_back({"../x", 1u, Bytes{'x'}});
       },
       "the clipboard holds a file name that is not allowed: ../x", true},
      {"sizes past 2^64", std::nullopt,
       [](auto& c) {
         c.files.push_back({"b", ~std::uint64_t{0}, std::nullopt});
       },
       "the copy takes 17179869184.0 GB, over the 17179869184.0 GB this machine accepts", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    free_space_ = c.free;
    *connects_ = 0;
    auto copy = content;
    if (c.change) c.change(copy);
    receive(copy, serving(offers));
    EXPECT_EQ(*connects_, c.connects ? 1 : 0);
    if (c.reason.empty()) {
      EXPECT_EQ(notices(events()).at(0).title, "Copy ready to paste");
    } else {
      expect_failure(c.reason);
    }
    if (c.connects) {
      EXPECT_EQ(copy_folders().size(), 1u) << "a copy folder was made";
    }
    EXPECT_FALSE(fs::exists(cache_ / "x"));
    EXPECT_FALSE(fs::exists(cache_.parent_path() / "x"));
    TearDown();
    pair_.reset();
  }
}

TEST_F(ReceiveTest, ProgressGoesOutAtMostEvery250MillisecondsOfTheClock) {
  // Four files of 1000 bytes, each followed by an empty one, then 32 of one
  // byte. The receiver reads at most one file ahead of the one being
  // written, and asks for file 31 + j as file j begins: once the owner has
  // the request that file j + 2 brings, file j is written and counted, and
  // the owner moves the clock on. The empty files count nothing.
  constexpr std::uint64_t kSize = 1000;
  proto::ClipboardContent content;
  content.offer = 5;
  for (int i = 0; i < 40; ++i) {
    const std::uint64_t size = i >= 8 ? 1 : i % 2 == 0 ? kSize : 0;
    content.files.push_back({"f" + std::to_string(i), size, std::nullopt});
  }
  auto clock = &clock_;
  receive(content, connector([clock](Owner o) -> asio::awaitable<void> {
            co_await o.skip(32);
            const std::vector<std::chrono::milliseconds> before{300ms, 100ms, 149ms, 1ms};
            for (int i = 0; i < 4; ++i) {
              clock->advance(before[static_cast<std::size_t>(i)]);
              co_await o.ready_and(pattern(kSize, static_cast<unsigned>(i)));
              co_await o.ready_and({});
              co_await o.skip(2);
            }
            for (int i = 8; i < 40; ++i) co_await o.ready_and(Bytes(1, 1));
            (void)co_await o.read();
          }));
  constexpr std::uint64_t kTotal = 4 * kSize + 32;
  EXPECT_EQ(progress(events()), (std::vector<event::CopyProgress>{{"40 items", kSize, kTotal},
                                                                  {"40 items", 4 * kSize, kTotal},
                                                                  {"40 items", kTotal, kTotal}}))
      << "the first file 300 ms in, nothing 100 and 249 ms after it, the fourth 250 ms after, "
         "then the final event";
}

TEST_F(ReceiveTest, ACancelledReceiveSendsOneEmptyEventClosesItsConnectionAndWritesNoMore) {
  proto::ClipboardContent content;
  content.offer = 5;
  content.files = {{"slow", 1'000'000u, std::nullopt}};
  auto closed = std::make_shared<std::atomic<bool>>(false);
  auto task = start(content, connector([closed](Owner o) -> asio::awaitable<void> {
                      (void)co_await o.request();
                      const proto::DataMessage ready{proto::DataReady{1'000'000}};
                      co_await o.send(ready);
                      // A buffer's worth and some: the first block goes to disk.
                      auto part = pattern(300'000);
                      co_await o.raw(std::move(part));
                      // The receive waits for the rest and sends nothing more: the
                      // next read ends only when its connection is gone.
                      const auto after = co_await o.read();
                      closed->store(!after);
                    }));
  // Once the first bytes are on disk the receive waits inside the file.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  auto written = [&] {
    auto folders = copy_folders();
    std::error_code ec;
    return !folders.empty() && fs::file_size(folders[0] / "slow", ec) == kReceiveBufferSize;
  };
  while (!written() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(written());

  CopyReceive slot = task;
  cancel_copy_receive(slot, events_);
  EXPECT_FALSE(slot);
  finish(task);
  EXPECT_TRUE(task.was_aborted());
  // Nothing is written once the receive has ended.
  EXPECT_EQ(fs::file_size(copy_folders().at(0) / "slow"), kReceiveBufferSize);
  // A finished receive is left alone.
  slot = task;
  cancel_copy_receive(slot, events_);
  ASSERT_EQ(owner_.wait_for(5s), std::future_status::ready) << "the connection stayed open";
  EXPECT_TRUE(closed->load());

  const auto all = events();
  EXPECT_EQ(progress(all), std::vector<event::CopyProgress>{(event::CopyProgress{"", 0, 0})});
  EXPECT_TRUE(notices(all).empty());
  for (const auto& entry : ring()) EXPECT_EQ(entry.find("Not received"), std::string::npos);
}

}  // namespace
}  // namespace velkaro::daemon::transfer::receive_test
