#pragma once
// A whole-copy receive in process: the receiving side as the daemon runs it
// (its state, events, clipboard task state, a fake clipboard and a driven
// clock), a cache folder and a free space of the test's choosing, and the
// machine with the files at the other end of one real TLS connection over
// loopback: the serving code over real files, or a script of the test's.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include "../network/tls_pair.hpp"
#include "core/protocol/clipboard_content.hpp"
#include "daemon/clipboard/clipboard_copy_destination.hpp"
#include "daemon/files/capitalize_first.hpp"
#include "daemon/files/format_size.hpp"
#include "daemon/files/local_offers.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/network/data_channel.hpp"
#include "daemon/transfer/fetch_copy.hpp"
#include "daemon/transfer/receive_copy_files.hpp"
#include "daemon/transfer/serve_offers.hpp"
#include "fake_clipboard.hpp"
#include "log_ring_lines.hpp"
#include "runtime/runtime.hpp"
#include "task_wait.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::transfer::receive_test {

using namespace std::chrono_literals;
namespace proto = core::protocol;
namespace net = network;
namespace fs = std::filesystem;
namespace event = ipc::messages::event;
using Bytes = std::vector<std::uint8_t>;
using ipc::messages::IpcEvent;

inline Bytes pattern(std::size_t n, unsigned seed = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) {
    b[i] = static_cast<std::uint8_t>((i * 7 + i / 251 + seed * 13) & 0xff);
  }
  return b;
}

inline void write_file(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The owner's end of the connection, for scripts.
struct Owner {
  net::TlsStream& stream;

  asio::awaitable<std::optional<proto::DataMessage>> read() {
    auto m = co_await net::read_data_message(stream);
    if (!m || !*m) co_return std::nullopt;
    co_return **m;
  }
  asio::awaitable<std::optional<proto::DataRequest>> request() {
    auto m = co_await read();
    if (!m || !std::holds_alternative<proto::DataRequest>(*m)) co_return std::nullopt;
    co_return std::get<proto::DataRequest>(*m);
  }
  // Reads `n` requests, so that a close afterwards leaves nothing unread.
  asio::awaitable<void> skip(int n) {
    for (int i = 0; i < n; ++i) (void)co_await read();
  }
  asio::awaitable<void> send(const proto::DataMessage& m) {
    (void)co_await net::send_data_message(stream, m);
  }
  asio::awaitable<void> raw(Bytes bytes) {
    std::error_code ec;
    co_await asio::async_write(stream, asio::buffer(bytes),
                               asio::redirect_error(asio::use_awaitable, ec));
  }
  asio::awaitable<void> ready_and(Bytes bytes) {
    const proto::DataMessage ready{proto::DataReady{bytes.size()}};
    co_await send(ready);
    co_await raw(std::move(bytes));
  }
  void close() {
    std::error_code ignored;
    stream.lowest_layer().close(ignored);
  }
};
using OwnerScript = std::function<asio::awaitable<void>(Owner)>;

class ReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
    auto made = new_daemon_state("beta");
    ASSERT_TRUE(made);
    state_ = share_state(std::move(*made));
    cache_ = home_.path() / "cache" / "velkaro" / "clipboard";
  }
  void TearDown() override {
    if (owner_.valid()) {
      EXPECT_EQ(owner_.wait_for(5s), std::future_status::ready) << "the owner's script hangs";
      owner_ = {};
    }
    pair_.reset();
  }

  CopyHandles handles() {
    auto board = board_;
    return CopyHandles{
        state_, events_,
        clipboard::clipboard_copy_destination(
            task_state_, [board]() -> Result<std::shared_ptr<core::platform::SystemClipboard>> {
              return std::make_shared<fakes::FakeClipboard>(board);
            })};
  }
  ReceiveSurroundings surroundings() {
    ReceiveSurroundings s;
    s.clock = &clock_;
    s.cache_dir = [this]() -> Result<fs::path> { return cache_; };
    s.free_space = [this](const fs::path&) { return free_space_; };
    return s;
  }

  // The connector hands out one connection, whose other end runs `script`.
  DataConnector connector(OwnerScript script) {
    pair_.emplace(velkaro::testing::make_tls_pair(rt_));
    auto* server = pair_->server.get();
    owner_ = asio::co_spawn(
        server->get_executor(),
        [](OwnerScript script, net::TlsStream* s) -> asio::awaitable<void> {
          co_await script(Owner{*s});
        }(std::move(script), server),
        asio::use_future);
    auto client = std::make_shared<std::unique_ptr<net::TlsStream>>(std::move(pair_->client));
    auto calls = connects_;
    return [client, calls]() -> asio::awaitable<Result<std::unique_ptr<net::TlsStream>>> {
      ++*calls;
      if (!*client) co_return fail("no second connection in this test");
      co_return std::move(*client);
    };
  }
  // The serving code answers from `offers`.
  DataConnector serving(std::shared_ptr<files::OfferQueue> offers) {
    return connector([offers](Owner o) -> asio::awaitable<void> {
      (void)co_await serve_offer_requests(o.stream, offers);
    });
  }

  runtime::TaskHandle start(const proto::ClipboardContent& content, DataConnector c) {
    auto copy = std::make_shared<const Bytes>(proto::encode_clipboard_content(content));
    return runtime::spawn_task(rt_.executor(),
                               receive_copy_files(copy, std::move(c), handles(), surroundings()),
                               "copy receive");
  }
  void finish(const runtime::TaskHandle& task) {
    ASSERT_TRUE(velkaro::testing::finishes_within(task, 20s)) << "the receive did not end";
  }
  void receive(const proto::ClipboardContent& content, DataConnector c) {
    finish(start(content, std::move(c)));
  }

  std::vector<IpcEvent> events() {
    std::vector<IpcEvent> out;
    while (auto e = seen_.try_receive()) out.push_back(std::move(*e));
    return out;
  }
  static std::vector<event::CopyProgress> progress(const std::vector<IpcEvent>& all) {
    std::vector<event::CopyProgress> out;
    for (const auto& e : all) {
      if (const auto* p = std::get_if<event::CopyProgress>(&e)) out.push_back(*p);
    }
    return out;
  }
  static std::vector<event::Notice> notices(const std::vector<IpcEvent>& all) {
    std::vector<event::Notice> out;
    for (const auto& e : all) {
      if (const auto* n = std::get_if<event::Notice>(&e)) out.push_back(*n);
    }
    return out;
  }
  std::vector<std::string> ring() { return log_ring_lines(rt_, state_); }
  std::vector<fs::path> clipboard_files() {
    fakes::FakeClipboard board(board_);
    auto files = board.read_files();
    return files && *files ? **files : std::vector<fs::path>{};
  }
  // The copy folders in the cache.
  std::vector<fs::path> copy_folders() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(cache_, ec)) out.push_back(e.path());
    return out;
  }

  // Checks the failure's traces: the empty progress event last, the warn
  // entry and the notice with the reason capitalised.
  void expect_failure(const std::string& reason) {
    const auto all = events();
    const auto p = progress(all);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back(), (event::CopyProgress{"", 0, 0}));
    const auto n = notices(all);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].title, "Copy didn't arrive");
    std::string body = reason;
    if (!body.empty() && body[0] >= 'a' && body[0] <= 'z')
      body[0] = static_cast<char>(body[0] - 32);
    EXPECT_EQ(n[0].body, body);
    const auto entries = ring();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), "warn Clipboard Not received: " + reason);
  }

  runtime::Runtime rt_{4};
  velkaro::testing::TempDir home_;
  velkaro::testing::TempDir source_;
  fs::path cache_;
  SharedState state_;
  EventSender events_ = runtime::broadcast_channel<IpcEvent>(4096);
  runtime::BroadcastReceiver<IpcEvent> seen_ = events_.subscribe();
  std::shared_ptr<fakes::FakeClipboardState> board_ = std::make_shared<fakes::FakeClipboardState>();
  std::shared_ptr<clipboard::ClipboardTaskState> task_state_ =
      std::make_shared<clipboard::ClipboardTaskState>();
  runtime::ManualClock clock_;
  std::optional<std::uint64_t> free_space_;
  std::optional<velkaro::testing::TlsPair> pair_;
  std::future<void> owner_;
  std::shared_ptr<std::atomic<int>> connects_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace velkaro::daemon::transfer::receive_test
