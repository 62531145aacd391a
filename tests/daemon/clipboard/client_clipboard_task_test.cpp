// A client's clipboard task in-process on a multi-threaded runtime, with the
// fake as this machine's clipboard: what it queues for the server, what it
// puts on the clipboard, and how it ends with its session.
#include "daemon/clipboard/client_clipboard_task.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocol/clipboard_chunks.hpp"
#include "core/protocol/clipboard_content.hpp"
#include "fake_clipboard.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_set.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::clipboard {
namespace {

namespace proto = core::protocol;
using namespace std::chrono_literals;

template <typename P>
bool comes_true(P p, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (p()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return p();
}

class ClientClipboardTaskTest : public ::testing::Test {
 protected:
  // One of the fake's counters, read under its lock.
  int fake_count(int fakes::FakeClipboardState::*counter) {
    std::lock_guard lock(clip_->mu);
    return (*clip_).*counter;
  }
  ClientClipboardTaskTest() {
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
    auto made = new_daemon_state("alpha");
    if (!made) throw std::runtime_error(made.error().text());
    made->offers = std::make_shared<files::OfferQueue>();
    state_ = share_state(std::move(*made));
    auto [in_tx, in_rx] = runtime::unbounded_queue<ClientClipboardEvent>();
    auto [out_tx, out_rx] = runtime::bounded_queue<proto::Message>(kClipboardOutgoingCapacity);
    inbox_ = std::move(in_tx);
    outgoing_ = std::move(out_rx);
    ClientClipboardStart start;
    start.state = state_;
    start.inbox = std::move(in_rx);
    start.outgoing = std::move(out_tx);
    start.machine_id = 7;
    start.events = events_;
    start.clipboard = [fake = fake_]() -> Result<std::shared_ptr<core::platform::SystemClipboard>> {
      return fake;
    };
    task_ = runtime::spawn_task(rt_.executor(), client_clipboard_task(std::move(start)),
                                "client clipboard");
  }
  ~ClientClipboardTaskTest() override {
    inbox_.reset();
    outgoing_.close();
    rt_.block_on(task_.join());
  }

  // The next message the task queued for the server.
  std::optional<proto::Message> next(std::chrono::milliseconds limit = 10s) {
    std::optional<proto::Message> m;
    comes_true([&] { return (m = outgoing_.try_receive()).has_value(); }, limit);
    return m;
  }
  void send(ClientClipboardEvent e) {
    ASSERT_EQ(inbox_.try_send(std::move(e)), runtime::TrySend::kSent);
  }
  bool ring_has(const std::string& text) {
    while (auto e = event_rx_.try_receive()) {
      if (auto* l = std::get_if<ipc::messages::event::DaemonLog>(&*e))
        ring_.push_back(l->record.message);
    }
    for (const auto& line : ring_)
      if (line == text) return true;
    return false;
  }

  velkaro::testing::TempDir home_;
  runtime::Runtime rt_{4};
  SharedState state_;
  EventSender events_ = runtime::broadcast_channel<ipc::messages::IpcEvent>(1024);
  runtime::BroadcastReceiver<ipc::messages::IpcEvent> event_rx_ = events_.subscribe();
  std::shared_ptr<fakes::FakeClipboardState> clip_ = std::make_shared<fakes::FakeClipboardState>();
  std::shared_ptr<fakes::FakeClipboard> fake_ = std::make_shared<fakes::FakeClipboard>(clip_);
  runtime::Sender<ClientClipboardEvent> inbox_;
  runtime::Receiver<proto::Message> outgoing_;
  runtime::TaskHandle task_;
  std::vector<std::string> ring_;
};

TEST_F(ClientClipboardTaskTest, EachNewCopyGoesInOrderedChunksUnderTheNextId) {
  // Over three chunks' worth: the queue of 4 paces the task to our reading.
  const std::string large(3 * proto::kClipboardChunkSize + 10, 'q');
  clip_->copy_text(large);
  send(SendLocal{});
  proto::ClipboardReassembly whole;
  std::optional<std::vector<std::uint8_t>> content;
  std::uint32_t offset = 0;
  while (!content) {
    auto m = next();
    ASSERT_TRUE(m);
    auto& chunk = std::get<proto::ClipboardChunk>(*m);
    EXPECT_EQ(chunk.id, 1u);
    EXPECT_EQ(chunk.offset, offset);
    offset += static_cast<std::uint32_t>(chunk.data.size());
    auto outcome = proto::reassemble_clipboard_chunk(whole, std::move(chunk));
    if (auto* done = std::get_if<proto::ChunkComplete>(&outcome)) content = done->content;
  }
  auto decoded = proto::decode_clipboard_content(*content);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->text, large);

  // Unchanged: nothing. A new copy: id 2.
  send(SendLocal{});
  clip_->copy_text("next");
  send(SendLocal{});
  auto m = next();
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<proto::ClipboardChunk>(*m).id, 2u);
  EXPECT_FALSE(outgoing_.try_receive());
  EXPECT_TRUE(comes_true([&] { return ring_has("Copied on this machine: text of 4 characters"); }));
}

TEST_F(ClientClipboardTaskTest, AReceivedCopyIsPastedAndNotSentBack) {
  // Files are turned off before anything is read, so that a read sees the
  // same settings whenever the task gets to it.
  rt_.block_on([](SharedState s) -> asio::awaitable<void> {
    auto guard = co_await s->write();
    guard->settings.share_files = false;
  }(state_));
  proto::ClipboardContent desk;
  desk.text = "from the desk";
  send(Received{proto::encode_clipboard_content(desk)});
  ASSERT_TRUE(comes_true([&] { return ring_has("Pasteable here: text of 13 characters"); }));
  EXPECT_EQ(fake_count(&fakes::FakeClipboardState::writes), 1);
  send(SendLocal{});
  // A marker the task handles after that read: a copy of files refused.
  const auto file = home_.path() / "a.txt";
  { std::ofstream(file) << "a"; }
  std::vector<std::u16string> names{file.u16string()};
  clip_->copy({{std::string(fakes::kFakeFilesFormat), core::platform::build_dropfiles(names)}});
  send(SendLocal{});
  auto m = next();
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (proto::Message{proto::NoticeMessage{"Copy stayed on alpha",
                                                     "Files are turned off on alpha"}}));
}

TEST_F(ClientClipboardTaskTest, AClosedOutgoingQueueEndsTheTaskEvenWithTheInboxOpen) {
  const std::string large(6 * proto::kClipboardChunkSize, 'z');
  clip_->copy_text(large);
  send(SendLocal{});
  // The task fills the queue of 4 and waits for room; the session goes.
  ASSERT_TRUE(comes_true([&] { return outgoing_.size() == kClipboardOutgoingCapacity; }));
  outgoing_.close();
  EXPECT_TRUE(comes_true([&] { return task_.is_finished(); }));
  EXPECT_FALSE(ring_has("Sent 384 KB to the server"));
}

TEST_F(ClientClipboardTaskTest, AClosedInboxEndsTheTask) {
  inbox_.reset();
  EXPECT_TRUE(comes_true([&] { return task_.is_finished(); }));
}

}  // namespace
}  // namespace velkaro::daemon::clipboard
