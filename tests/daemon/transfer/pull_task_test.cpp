#include "daemon/transfer/pull_task.hpp"

#include <cstdlib>
#include <new>

#include "daemon/files/capitalize_first.hpp"
#include "pull_fixture.hpp"

// The sanitizers' operator new ends the program on a request it cannot meet,
// where the standard one throws std::bad_alloc, and this program tests that
// a read too large for memory fails alone. Under a sanitizer its operator new
// is therefore the standard's, over the sanitizer's malloc, which is told to
// fail such a request; the sanitizer still checks every block as before.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#else
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
#endif
void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#endif

namespace velkaro::daemon::transfer::pull_test {
namespace {

std::vector<std::uint32_t> files_of(const std::vector<proto::DataRequest>& requests) {
  std::vector<std::uint32_t> out;
  for (const auto& r : requests) out.push_back(r.file);
  return out;
}
std::vector<std::uint32_t> range_of(std::uint32_t from, std::uint32_t to) {
  std::vector<std::uint32_t> out;
  for (auto i = from; i < to; ++i) out.push_back(i);
  return out;
}

TEST(PulledCopyTest, PrefetchesOnlyFilesWithBytesToFetch) {
  proto::ClipboardContent content;
  content.files = {
      {"a", 10, std::nullopt},      {"empty", 0, std::nullopt}, {"dir", std::nullopt, std::nullopt},
      {"small", 3, Bytes{1, 2, 3}}, {"dir/b", 1, std::nullopt},
  };
  EXPECT_EQ(pulled_copy(content, {}).error().text(), kCopyOffersNoFiles);
  content.offer = 7;
  auto copy = pulled_copy(content, {});
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->offer, 7u);
  EXPECT_EQ(copy->prefetch, (std::vector<std::uint32_t>{0, 4}));
  EXPECT_EQ(copy->file_size(3), 3u);
  EXPECT_EQ(copy->file_size(2), std::nullopt);
  EXPECT_EQ(copy->file_size(5), std::nullopt);
}

TEST_F(PullTest, StartingACopyWithoutOfferFails) {
  content_.files = {{"a", 1, std::nullopt}};
  auto started = start_pull(rt_.executor(), content_, connector(), events_, state_, clock_);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), kCopyOffersNoFiles);
  EXPECT_EQ(recorder_->count(), 0u);
}

TEST_F(PullTest, ACopyReadInOrderStreamsOverOneConnection) {
  struct Case {
    std::string name;
    std::size_t files;
    std::size_t size;
    // Requests the first connection carries before any answer. With more
    // than 32 files the 33rd goes out as the first answer is taken, before
    // its bytes; AConnectionKeeps32RequestsInFlight looks at that window.
    std::optional<std::size_t> burst;
  };
  const Case cases[] = {
      {"10 files", 10, 300'000, 10},
      {"40 files", 40, 70'000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    content_ = {};
    sources_.clear();
    recorder_ = std::make_shared<Recorder>();
    recorder_->hold_answers_until = c.burst.value_or(0);
    // Files of size 0, inline files and folders among them are never asked for.
    std::vector<Entry> entries;
    std::vector<std::uint32_t> fetched;
    for (std::size_t i = 0; i < c.files; ++i) {
      if (i == 2) entries.push_back({c.name + "-empty", 0});
      if (i == 4) entries.push_back({c.name + "-inline", 100, true});
      if (i == 5) entries.push_back({c.name + "-dir", std::nullopt});
      fetched.push_back(static_cast<std::uint32_t>(entries.size()));
      entries.push_back({c.name + "-" + std::to_string(i), c.size + i});
    }
    make_copy(entries);
    start();
    for (std::uint32_t f = 0; f < entries.size(); ++f) {
      if (entries[f].inline_bytes || !entries[f].size) continue;
      auto got = read_file(f, 65'536);
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(*got, sources_[f]) << "file " << f;
    }
    ASSERT_EQ(recorder_->count(), 1u);
    EXPECT_EQ(files_of(recorder_->requests_when(0, fetched.size())), fetched);
    for (const auto& r : recorder_->requests_when(0, fetched.size())) {
      EXPECT_EQ(r.offer, *content_.offer);
      EXPECT_EQ(r.offset, 0u);
      EXPECT_EQ(r.size, sources_[r.file].size());
    }
    if (c.burst) {
      EXPECT_EQ(recorder_->before_first_answer(0), c.burst);
    }
    requester_.reset();
    EXPECT_TRUE(recorder_->wait_closed(0));
  }
}

TEST_F(PullTest, AConnectionKeeps32RequestsInFlight) {
  make_files(40, 1000);
  auto copy = pulled_copy(content_, connector());
  ASSERT_TRUE(copy);
  PullConnection connection;
  auto stream = rt_.block_on(copy->connector());
  ASSERT_TRUE(stream);
  connection.stream = std::move(*stream);
  auto on_connection = [&](auto op) {
    return rt_.block_on(net::on_connection_strand(*connection.stream, std::move(op)));
  };
  auto wait_for_requests = [&](std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (recorder_->requests(0).size() < n && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    return recorder_->requests(0).size();
  };
  ASSERT_TRUE(on_connection(send_pull_request(*copy, connection, 0, 0)));
  connection.next_prefetch = 1;
  ASSERT_TRUE(on_connection(fill_pull_window(*copy, connection)));
  EXPECT_EQ(connection.pending.size(), kPullWindow);
  EXPECT_EQ(connection.pending.back(), (PendingPull{31, 0}));
  EXPECT_EQ(wait_for_requests(32), 32u);
  EXPECT_EQ(files_of(recorder_->requests(0)), range_of(0, 32));

  // Taking the first answer asks for the next file before reading it.
  auto routed = on_connection(route_pull_answer(*copy, connection));
  ASSERT_TRUE(routed) << routed.error().text();
  EXPECT_EQ(*routed, std::nullopt);
  ASSERT_TRUE(connection.open);
  EXPECT_EQ(connection.open->file, 0u);
  EXPECT_EQ(connection.open->remaining, 1000u);
  EXPECT_EQ(connection.pending.front(), (PendingPull{1, 0}));
  EXPECT_EQ(connection.pending.size(), kPullWindow);
  EXPECT_EQ(wait_for_requests(33), 33u);
  EXPECT_EQ(recorder_->requests(0).back().file, 32u);

  // A file the copy does not list is never asked for; an answer with no
  // request waiting is refused.
  EXPECT_EQ(on_connection(send_pull_request(*copy, connection, 40, 0)).error().text(), kNoSuchFile);
  PullConnection idle;
  idle.stream = std::move(connection.stream);
  EXPECT_EQ(rt_.block_on(net::on_connection_strand(*idle.stream, route_pull_answer(*copy, idle)))
                .error()
                .text(),
            kNoRequestWaiting);
}

TEST_F(PullTest, ReadsFromSeveralThreadsAreEachServedTheirOwnBytes) {
  make_files(12, 200'000);
  start();
  std::vector<std::thread> readers;
  std::vector<Result<Bytes>> got(12);
  for (std::uint32_t t = 0; t < 3; ++t) {
    readers.emplace_back([&, t] {
      for (std::uint32_t f = t; f < 12; f += 3) got[f] = read_file(f, 16'384 + t * 10'000);
    });
  }
  for (auto& r : readers) r.join();
  for (std::uint32_t f = 0; f < 12; ++f) {
    ASSERT_TRUE(got[f]) << got[f].error().text();
    EXPECT_EQ(*got[f], sources_[f]) << "file " << f;
  }
  EXPECT_TRUE(notices().empty());
}

TEST_F(PullTest, AReadBackOrPastALongRestReconnectsAndAShortRestIsSkipped) {
  // Files 0..4 of 100 KB, 5 of 6 MiB, 6 of 4 MiB, 7..8 of 100 KB.
  std::vector<Entry> entries;
  for (int i = 0; i < 5; ++i) entries.push_back({"s" + std::to_string(i), 100'000});
  entries.push_back({"six", 6u << 20});
  entries.push_back({"four", 4u << 20});
  entries.push_back({"s7", 100'000});
  entries.push_back({"s8", 100'000});
  make_copy(entries);
  start();
  auto expect_read = [&](std::uint32_t f, std::uint64_t offset, std::size_t n) {
    auto got = read(f, offset, n);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, slice(f, offset, n)) << "file " << f << " at " << offset;
  };

  // File 3, then file 1: a second connection asks for file 1 and then for
  // the files after it.
  // (Each connection's requests are looked at while it is open: the last
  // ones may never reach the serving end of a connection that is dropped
  // with answers unread.)
  expect_read(3, 0, 65'536);
  EXPECT_EQ(files_of(recorder_->requests_when(0, 6)), range_of(3, 9));
  expect_read(1, 0, 65'536);
  ASSERT_EQ(recorder_->count(), 2u);
  EXPECT_EQ(files_of(recorder_->requests_when(1, 8)), range_of(1, 9));
  EXPECT_TRUE(recorder_->wait_closed(0));

  // 3 MiB of file 6 unread when file 7 is read: skipped on the same connection.
  expect_read(6, 0, 1u << 20);
  expect_read(7, 0, 100'000);
  EXPECT_EQ(recorder_->count(), 3u);  // file 6 was behind file 5's 6 MiB
  EXPECT_EQ(files_of(recorder_->requests_when(2, 3)), range_of(6, 9));

  // 5 MiB of file 5 unread when file 6 is read: a new connection.
  expect_read(5, 0, 1u << 20);
  EXPECT_EQ(recorder_->count(), 4u);
  expect_read(6, 0, 65'536);
  ASSERT_EQ(recorder_->count(), 5u);
  EXPECT_EQ(files_of(recorder_->requests_when(4, 3)), range_of(6, 9));

  // A read in the middle of the file: a new connection from that offset.
  expect_read(6, 3'000'000, 65'536);
  ASSERT_EQ(recorder_->count(), 6u);
  const auto requests = recorder_->requests_when(5, 3);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].file, 6u);
  EXPECT_EQ(requests[0].offset, 3'000'000u);
  EXPECT_EQ(requests[0].size, 4u << 20);
  // The reads go on from there without another connection.
  auto rest = read_file(6, 1u << 20, 3'000'000 + 65'536);
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, slice(6, 3'000'000 + 65'536, 4u << 20));
  EXPECT_EQ(recorder_->count(), 6u);
  EXPECT_TRUE(notices().empty());
}

TEST_F(PullTest, ReadsAtTheEndOrOfNoFileNeedNoConnection) {
  make_copy({{"a", 1000}, {"dir", std::nullopt}, {"empty", 0}});
  start();
  struct Case {
    std::string name;
    std::uint32_t file;
    std::uint64_t offset;
    std::optional<std::string> error;  // none: empty bytes
  };
  const Case cases[] = {
      {"at the listed size", 0, 1000, std::nullopt},
      {"past the listed size", 0, UINT64_MAX, std::nullopt},
      {"an empty file", 2, 0, std::nullopt},
      {"a folder", 1, 0, std::string(kNoSuchFile)},
      {"an index past the list", 3, 0, std::string(kNoSuchFile)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read(c.file, c.offset, 65'536);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), *c.error);
    } else {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_TRUE(got->empty());
    }
  }
  EXPECT_EQ(recorder_->count(), 0u);
  // Two failures in a row told once.
  EXPECT_EQ(notices(),
            std::vector<std::string>{"Couldn't paste the copy | The copy has no such file"});
  EXPECT_EQ(ring_of(1),
            std::vector<std::string>{"warn Clipboard Not pasted: the copy has no such file"});
}

TEST_F(PullTest, AnIdleConnectionIsClosedAfter30Seconds) {
  make_files(2, 200'000);
  start();
  auto first = read(0, 0, 1000);
  ASSERT_TRUE(first);
  // The task waits for its next job until 30 s after this one.
  wait_for_sleepers(1);
  clock_.advance(29s);
  auto second = read(0, 1000, 1000);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, slice(0, 1000, 1000));
  wait_for_sleepers(1);
  clock_.advance(29s);
  EXPECT_EQ(recorder_->count(), 1u);
  clock_.advance(1s);
  EXPECT_TRUE(recorder_->wait_closed(0));
  auto third = read(0, 2000, 1000);
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, slice(0, 2000, 1000));
  EXPECT_EQ(recorder_->count(), 2u);
}

TEST_F(PullTest, DroppingTheLastRequesterEndsTheTask) {
  make_files(2, 200'000);
  start();
  std::weak_ptr<Recorder> watched = recorder_;
  auto clone = *requester_;
  ASSERT_TRUE(read(0, 0, 1000));
  requester_->reset();
  EXPECT_EQ(read(0, 0, 1000).error().text(), kNoLongerPulled);
  // A clone still reaches the task.
  ASSERT_TRUE(pull_range_blocking(clone, 0, 1000, 1000));
  clone.reset();
  EXPECT_TRUE(recorder_->wait_closed(0));
  // The task has let go of its copy and connector.
  recorder_.reset();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!watched.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(pull_range_blocking(clone, 0, 0, 1).error().text(), kNoLongerPulled);
}

TEST_F(PullTest, ASilentMachineFailsTheReadAfter30SecondsAndItsLateAnswerIsDropped) {
  make_files(2, 200'000);
  auto asked = std::make_shared<std::atomic<bool>>(false);
  auto release = std::make_shared<std::atomic<bool>>(false);
  recorder_->scripts.push_back(
      [asked, release, files = sources_](net::TlsStream& s) -> asio::awaitable<void> {
        co_await next_request(s);
        *asked = true;
        asio::steady_timer timer(s.get_executor());
        while (!*release) {
          timer.expires_after(2ms);
          co_await timer.async_wait(asio::use_awaitable);
        }
        // The answers come when the reader has given up.
        for (const auto& bytes : files) {
          co_await net::send_data_message(s, proto::DataReady{bytes.size()});
          co_await write_some_bytes(s, bytes);
        }
        co_await until_dropped(s);
      });
  start();
  std::optional<PullReply> got;
  std::atomic<bool> answered{false};
  std::thread reader([&] {
    got = read(0, 0, 1000);
    answered = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!*asked && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(*asked);
  clock_.advance(29s);
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(answered);  // 29 s is not yet too long
  clock_.advance(1s);
  reader.join();
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error().text(), kNoAnswerInTime);
  *release = true;
  // The task finishes the job it had, throws its answer away and serves the
  // next read on the same connection.
  auto next = read(1, 0, 1000);
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_EQ(*next, slice(1, 0, 1000));
  EXPECT_EQ(recorder_->count(), 1u);
  EXPECT_TRUE(notices().empty());
}

// A machine with the files that answers the first Request with `wire`.
Script answering(Bytes wire, bool then_close) {
  return [wire = std::move(wire), then_close](net::TlsStream& s) -> asio::awaitable<void> {
    co_await next_request(s);
    co_await write_some_bytes(s, wire);
    // A close is the end of the sending half: what the pull sends meanwhile
    // is still taken, so that the pull sees the end and not a reset.
    if (then_close) co_await shut_sending(s);
    co_await until_dropped(s);
  };
}
Bytes data_frame(const proto::DataMessage& m) {
  return net::frame_bytes(proto::encode_data_message(m));
}

TEST_F(PullTest, WhatAHostileMachineSendsFailsOnlyTheReadItHits) {
  auto part_of_file = data_frame(proto::DataReady{100'000});
  part_of_file.resize(part_of_file.size() + 5'000, 0x55);
  struct Case {
    std::string name;
    Script script;
    std::string error;
  };
  const Case cases[] = {
      {"a Ready of the wrong length", answering(data_frame(proto::DataReady{99'999}), false),
       "99999 bytes arrived for a file of 100000"},
      {"a Ready past the file", answering(data_frame(proto::DataReady{UINT64_MAX}), false),
       "18446744073709551615 bytes arrived for a file of 100000"},
      {"a Request", answering(data_frame(proto::DataRequest{7, 0, 0, 5}), false),
       "unexpected Request { offer: 7, file: 0, offset: 0, size: 5 } on a pulling connection"},
      {"a frame of 65,537 bytes", answering(Bytes{0x00, 0x01, 0x00, 0x01, 0x82}, false),
       "a data frame of 65537 bytes"},
      {"a close inside a file", answering(part_of_file, true), std::string(kFilesClosedConnection)},
      {"a close before the answer", answering({}, true), std::string(kFilesClosedConnection)},
      {"a Refused", answering(data_frame(proto::DataRefused{"no such copy here"}), false),
       "no such copy here"},
  };
  make_files(2, 100'000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_ = std::make_shared<Recorder>();
    recorder_->scripts.push_back(c.script);
    seen_notices_.clear();
    start();
    auto failed = read(0, 0, 65'536);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), c.error);
    EXPECT_TRUE(recorder_->wait_closed(0));
    // The next read reconnects and is served.
    auto again = read_file(0, 65'536);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(*again, sources_[0]);
    EXPECT_EQ(recorder_->count(), 2u);
    EXPECT_EQ(notices(), std::vector<std::string>{"Couldn't paste the copy | " +
                                                  files::capitalize_first(c.error)});
    requester_.reset();
  }
}

TEST_F(PullTest, AReadTooLargeForMemoryFailsAloneAndThePullGoesOn) {
  make_files(1, 1000);
  constexpr std::uint64_t kListed = 1ull << 62;
  content_.files[0].size = kListed;
  recorder_->scripts.push_back(answering(data_frame(proto::DataReady{kListed}), false));
  start();
  EXPECT_EQ(read(0, 0, UINT64_MAX).error().text(),
            "there is not enough memory for a read of 4611686018427387904 bytes");
  // The next read is the serving end's to refuse: the copy lists another size.
  EXPECT_EQ(read(0, 0, 10).error().text(), "f0 changed since it was copied");
}

TEST_F(PullTest, OneNoticeForEachRunOfFailures) {
  make_files(2, 100'000);
  const auto refused = [](std::string why) {
    return answering(data_frame(proto::DataRefused{std::move(why)}), false);
  };
  recorder_->scripts = {refused("first"), refused("second")};
  start();
  EXPECT_EQ(read(0, 0, 10).error().text(), "first");
  EXPECT_EQ(read(0, 0, 10).error().text(), "second");
  ASSERT_TRUE(read(0, 0, 10));
  EXPECT_EQ(read(9, 0, 10).error().text(), kNoSuchFile);
  EXPECT_EQ(notices(),
            (std::vector<std::string>{"Couldn't paste the copy | First",
                                      "Couldn't paste the copy | The copy has no such file"}));
  auto entries = ring_of(2);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries,
            (std::vector<std::string>{"warn Clipboard Not pasted: first",
                                      "warn Clipboard Not pasted: the copy has no such file"}));
}

TEST_F(PullTest, AConnectorThatFailsFailsTheReadWithItsText) {
  make_files(1, 1000);
  auto calls = std::make_shared<std::atomic<int>>(0);
  DataConnector failing = [calls]() -> asio::awaitable<Result<std::unique_ptr<net::TlsStream>>> {
    ++*calls;
    co_return fail(Error("no route").context("could not reach the server"));
  };
  auto started = start_pull(rt_.executor(), content_, failing, events_, state_, clock_);
  ASSERT_TRUE(started);
  requester_.emplace(std::move(*started));
  EXPECT_EQ(read(0, 0, 10).error().text(), "could not reach the server: no route");
  EXPECT_EQ(read(0, 0, 10).error().text(), "could not reach the server: no route");
  EXPECT_EQ(calls->load(), 2);
}

}  // namespace
}  // namespace velkaro::daemon::transfer::pull_test
