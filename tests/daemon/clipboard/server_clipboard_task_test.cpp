// The server's clipboard task in-process on a multi-threaded runtime: the
// scripted fake as the server's clipboard, and two client machines whose
// links run over real TLS connections on loopback, read at their far ends.
#include "daemon/clipboard/server_clipboard_task.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "../network/tls_pair.hpp"
#include "core/protocol/clipboard_chunks.hpp"
#include "core/protocol/clipboard_content.hpp"
#include "daemon/network/link_stream.hpp"
#include "daemon/network/message_io.hpp"
#include "fake_clipboard.hpp"
#include "log_lines.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_set.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::clipboard {
namespace {

namespace proto = core::protocol;
namespace ev = ipc::messages::event;
using namespace std::chrono_literals;

constexpr core::MachineId kAlpha = 7;
constexpr core::MachineId kBeta = 8;

template <typename P>
bool eventually(P p, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (p()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return p();
}

std::vector<std::uint8_t> text_content(const std::string& text) {
  proto::ClipboardContent content;
  content.text = text;
  return proto::encode_clipboard_content(content);
}

// The far end of one client's link: every message the server sent, and the
// clipboards they add up to.
struct ClientEnd {
  std::mutex mu;
  std::vector<proto::Message> messages;
  std::vector<proto::ClipboardChunk> chunks;
  std::vector<std::vector<std::uint8_t>> clipboards;
  proto::ClipboardReassembly reassembly;

  void take(proto::Message m) {
    std::lock_guard lock(mu);
    if (auto* chunk = std::get_if<proto::ClipboardChunk>(&m)) {
      chunks.push_back(*chunk);
      auto outcome = proto::reassemble_clipboard_chunk(reassembly, *chunk);
      if (auto* done = std::get_if<proto::ChunkComplete>(&outcome))
        clipboards.push_back(std::move(done->content));
    }
    messages.push_back(std::move(m));
  }
  std::size_t clipboard_count() {
    std::lock_guard lock(mu);
    return clipboards.size();
  }
  std::vector<std::uint8_t> clipboard(std::size_t i) {
    std::lock_guard lock(mu);
    return clipboards.at(i);
  }
  std::vector<proto::NoticeMessage> notices() {
    std::lock_guard lock(mu);
    std::vector<proto::NoticeMessage> out;
    for (const auto& m : messages)
      if (auto* n = std::get_if<proto::NoticeMessage>(&m)) out.push_back(*n);
    return out;
  }
  std::vector<proto::ClipboardChunk> all_chunks() {
    std::lock_guard lock(mu);
    return chunks;
  }
};

asio::awaitable<void> read_all(std::shared_ptr<network::TlsStream> stream,
                               std::shared_ptr<ClientEnd> end) {
  for (;;) {
    auto message = co_await network::receive_message(*stream);
    if (!message) co_return;
    end->take(std::move(*message));
  }
}

class ServerClipboardTaskTest : public ::testing::Test {
 protected:
  // One of the fake's counters, read under its lock.
  int fake_count(int fakes::FakeClipboardState::*counter) {
    std::lock_guard lock(clip_->mu);
    return (*clip_).*counter;
  }
  ServerClipboardTaskTest() {
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    auto made = new_daemon_state("desk");
    if (!made) throw std::runtime_error(made.error().text());
    made->offers = std::make_shared<files::OfferQueue>();
    state_ = share_state(std::move(*made));
  }
  ~ServerClipboardTaskTest() override {
    queue_.reset();
    if (task_) rt_.block_on(task_->join());
    for (auto& link : links_)
      network::link_set_close_reason(link, network::LinkEndReason::ServerEndedConnection);
    if (auto table = clients_->try_lock()) (*table)->clear();
    for (auto& stream : streams_) {
      std::error_code ignored;
      stream->lowest_layer().close(ignored);
    }
  }

  // A registered client machine; its far end reads when `reading`.
  std::shared_ptr<ClientEnd> add_client(core::MachineId machine, const std::string& name,
                                        bool reading = true) {
    auto pair = velkaro::testing::make_tls_pair(rt_);
    std::shared_ptr<network::TlsStream> server(std::move(pair.server));
    std::shared_ptr<network::TlsStream> client(std::move(pair.client));
    auto link = network::spawn_tls_link(server, clock_);
    links_.push_back(network::link_handle_clone(link));
    auto end = std::make_shared<ClientEnd>();
    if (reading) asio::co_spawn(client->get_executor(), read_all(client, end), asio::detached);
    rt_.block_on([](network::ClientTable clients, core::MachineId machine, std::string name,
                    network::PeerLink link) -> asio::awaitable<void> {
      auto table = co_await clients->lock();
      network::ClientEntry entry{"peer-" + name, name, "", std::move(link)};
      table->insert_or_assign(machine, std::move(entry));
    }(clients_, machine, name, std::move(link)));
    streams_.push_back(client);
    return end;
  }

  void start() {
    auto [tx, rx] = runtime::unbounded_queue<ServerClipboardEvent>();
    queue_ = std::move(tx);
    ClipboardSource source =
        [fake = fake_]() -> Result<std::shared_ptr<core::platform::SystemClipboard>> {
      return fake;
    };
    task_ = runtime::spawn_task(
        rt_.executor(),
        server_clipboard_task(state_, clients_, share_, std::move(rx), events_, source),
        "server clipboard");
  }
  void send(ServerClipboardEvent e) {
    ASSERT_EQ(queue_.try_send(std::move(e)), runtime::TrySend::kSent);
  }

  template <typename F>
  void with_state(F f) {
    rt_.block_on([](SharedState s, F f) -> asio::awaitable<void> {
      auto guard = co_await s->write();
      f(*guard);
    }(state_, std::move(f)));
  }
  // Waits until the task has handled everything sent so far: a notice to
  // the server itself goes out last.
  void settle() {
    send(RelayNotice{"settled", std::to_string(++settles_)});
    const std::string mark = std::to_string(settles_);
    ASSERT_TRUE(eventually([&] {
      for (const auto& n : notices_seen())
        if (n.title == "settled" && n.body == mark) return true;
      return false;
    }));
  }

  std::vector<ev::Notice> notices_seen() {
    while (auto e = event_rx_.try_receive()) {
      if (auto* n = std::get_if<ev::Notice>(&*e)) notices_.push_back(*n);
      if (auto* l = std::get_if<ev::DaemonLog>(&*e)) ring_.push_back(l->record.message);
    }
    return notices_;
  }
  std::vector<std::string> ring() {
    notices_seen();
    return ring_;
  }
  bool ring_has(const std::string& text) {
    for (const auto& line : ring())
      if (line == text) return true;
    return false;
  }

  velkaro::testing::TempDir home_;
  velkaro::testing::LogLines log_;
  runtime::Runtime rt_{4};
  runtime::ManualClock clock_;
  SharedState state_;
  network::ClientTable clients_ = network::new_client_table();
  std::shared_ptr<ClipboardShare> share_ = new_clipboard_share(clients_);
  EventSender events_ = runtime::broadcast_channel<ipc::messages::IpcEvent>(1024);
  runtime::BroadcastReceiver<ipc::messages::IpcEvent> event_rx_ = events_.subscribe();
  std::shared_ptr<fakes::FakeClipboardState> clip_ = std::make_shared<fakes::FakeClipboardState>();
  std::shared_ptr<fakes::FakeClipboard> fake_ = std::make_shared<fakes::FakeClipboard>(clip_);
  runtime::Sender<ServerClipboardEvent> queue_;
  std::optional<runtime::TaskHandle> task_;
  std::vector<network::PeerLink> links_;
  std::vector<std::shared_ptr<network::TlsStream>> streams_;
  std::vector<ev::Notice> notices_;
  std::vector<std::string> ring_;
  int settles_ = 0;
};

TEST_F(ServerClipboardTaskTest, InputLeavingTheServerReadsItsClipboardAndHandsItOnOncePerMachine) {
  auto alpha = add_client(kAlpha, "alpha");
  auto beta = add_client(kBeta, "beta");
  start();
  clip_->copy_text("from the desk");
  send(ActiveMachineChanged{0, kAlpha});
  ASSERT_TRUE(eventually([&] { return alpha->clipboard_count() == 1; }));
  EXPECT_EQ(alpha->clipboard(0), text_content("from the desk"));
  EXPECT_EQ(alpha->all_chunks().at(0).id, 1u);  // the first generation
  EXPECT_TRUE(eventually([&] { return ring_has("Sent 18 bytes to alpha"); }));
  EXPECT_TRUE(ring_has("Copied on this machine: text of 13 characters"));

  // On to beta, which lacks it; back to alpha, which has it; home, where it
  // came from. Only input leaving the server reads its clipboard.
  const int reads = fake_count(&fakes::FakeClipboardState::reads);
  send(ActiveMachineChanged{kAlpha, kBeta});
  send(ActiveMachineChanged{kBeta, kAlpha});
  send(ActiveMachineChanged{kAlpha, 0});
  settle();
  ASSERT_TRUE(eventually([&] { return beta->clipboard_count() == 1; }));
  EXPECT_EQ(beta->clipboard(0), text_content("from the desk"));
  EXPECT_EQ(fake_count(&fakes::FakeClipboardState::writes), 0);
  EXPECT_EQ(fake_count(&fakes::FakeClipboardState::reads), reads);

  // Beta's copy comes home with the input; an empty one then goes to alpha
  // as one empty chunk of the next generation.
  send(ReceivedFrom{text_content("from beta"), kBeta});
  ASSERT_TRUE(eventually([&] { return ring_has("Pasteable here: text of 9 characters"); }));
  EXPECT_EQ(fake_count(&fakes::FakeClipboardState::writes), 1);
  send(ActiveMachineChanged{0, kAlpha});  // the desk's clipboard is what it applied: not sent
  send(ReceivedFrom{{}, kBeta});
  ASSERT_TRUE(eventually([&] { return alpha->clipboard_count() == 3; }));
  const auto chunks = alpha->all_chunks();
  EXPECT_EQ(chunks.back(), (proto::ClipboardChunk{3, 0, 0, {}}));
  // Nothing came in between: alpha was not served its first one twice.
  EXPECT_EQ(alpha->clipboard(1), text_content("from beta"));
}

TEST_F(ServerClipboardTaskTest, ARefusedReadSendsTheCopyStayedNoticeToTheNewMachine) {
  auto alpha = add_client(kAlpha, "alpha");
  start();
  with_state([](DaemonState& s) { s.settings.share_files = false; });
  const auto file = home_.path() / "report.txt";
  std::ofstream(file) << "numbers";
  std::vector<std::u16string> names{file.u16string()};
  clip_->copy({{std::string(fakes::kFakeFilesFormat), core::platform::build_dropfiles(names)}});
  send(ActiveMachineChanged{0, kAlpha});
  ASSERT_TRUE(eventually([&] { return !alpha->notices().empty(); }));
  EXPECT_EQ(alpha->notices().at(0),
            (proto::NoticeMessage{"Copy stayed on desk", "Files are turned off on desk"}));
  EXPECT_TRUE(ring_has("Not shared: files are turned off on this machine"));
  EXPECT_EQ(alpha->clipboard_count(), 0u);
}

TEST_F(ServerClipboardTaskTest, AReceivedCopyWithAnOfferRecordsItsOwner) {
  start();
  proto::ClipboardContent offered;
  offered.files.push_back(proto::ClipboardFile{"big.iso", 9'000'000'000, std::nullopt});
  offered.offer = 0xfeed;
  send(ReceivedFrom{proto::encode_clipboard_content(offered), kBeta});
  settle();
  EXPECT_EQ(offer_owner(*share_, 0xfeed), kBeta);
  // The server had the input, so the copy went to the fetch, not to the
  // clipboard straight away.
  EXPECT_EQ(fake_count(&fakes::FakeClipboardState::writes), 0);
}

TEST_F(ServerClipboardTaskTest, AMachineGoneBeforeDeliveryIsOnlyADebugLine) {
  auto alpha = add_client(kAlpha, "alpha");
  start();
  clip_->copy_text("gone");
  send(ActiveMachineChanged{0, 9});
  send(MachineLeft{9});
  send(ActiveMachineChanged{9, kAlpha});
  ASSERT_TRUE(eventually([&] { return alpha->clipboard_count() == 1; }));
  EXPECT_TRUE(log_.has("debug Machine 9 left before its clipboard was sent"));
  EXPECT_EQ(alpha->clipboard(0), text_content("gone"));
}

TEST_F(ServerClipboardTaskTest, ALinkThatTakesNothingFailsTheSendAndTheMachineStaysServed) {
  auto alpha = add_client(kAlpha, "alpha", /*reading=*/false);
  auto beta = add_client(kBeta, "beta");
  start();
  send(ActiveMachineChanged{0, kAlpha});
  // Far more than the connection holds while alpha reads nothing.
  send(ReceivedFrom{std::vector<std::uint8_t>(24u << 20, 0x41), kBeta});
  ASSERT_TRUE(eventually([&] {
    clock_.advance(1s);  // the link's write limit runs out
    return log_.has("warning Failed to send the clipboard to alpha");
  }));
  EXPECT_TRUE(log_.wait_for("debug Machine 7 left before its clipboard was sent"));
  EXPECT_FALSE(ring_has("Sent 24.0 MB to alpha"));
  // The task goes on: a notice still reaches beta when it has the input.
  send(ActiveMachineChanged{kAlpha, kBeta});
  send(RelayNotice{"Copy stayed on beta", "Files are turned off on beta"});
  EXPECT_TRUE(eventually([&] { return beta->notices().size() == 1; }));
}

TEST_F(ServerClipboardTaskTest, ARelayedNoticeReachesTheActiveMachineOrTheServersOwnDesktop) {
  auto alpha = add_client(kAlpha, "alpha");
  start();
  send(RelayNotice{"Copy stayed on beta", "Too large"});
  settle();
  ASSERT_EQ(notices_seen().size(), 2u);
  EXPECT_EQ(notices_seen().at(0), (ev::Notice{"Copy stayed on beta", "Too large"}));

  send(ActiveMachineChanged{0, kAlpha});
  send(RelayNotice{"Copy stayed on beta", "Still too large"});
  ASSERT_TRUE(eventually([&] { return alpha->notices().size() == 1; }));
  EXPECT_EQ(alpha->notices().at(0),
            (proto::NoticeMessage{"Copy stayed on beta", "Still too large"}));
}

TEST_F(ServerClipboardTaskTest, WhileTheClipboardIsNotSharedEveryItemIsDropped) {
  auto alpha = add_client(kAlpha, "alpha");
  start();
  with_state([](DaemonState& s) { s.settings.share_clipboard = false; });
  clip_->copy_text("private");
  send(ActiveMachineChanged{0, kAlpha});
  send(ReceivedFrom{text_content("dropped"), kBeta});
  send(RelayNotice{"dropped", "too"});
  send(MachineLeft{kAlpha});
  // Once the task took the last item, it is done with the ones before it.
  send(MachineLeft{99});
  ASSERT_TRUE(eventually([&] { return queue_.size() == 0; }));
  with_state([](DaemonState& s) { s.settings.share_clipboard = true; });
  settle();
  EXPECT_EQ(fake_count(&fakes::FakeClipboardState::reads), 0);
  EXPECT_EQ(alpha->clipboard_count(), 0u);
  ASSERT_EQ(notices_seen().size(), 1u);  // only the settling one
  // The dropped move never made alpha the active machine: a new copy from
  // beta goes to the server itself.
  send(ReceivedFrom{text_content("kept"), kBeta});
  EXPECT_TRUE(eventually([&] { return ring_has("Pasteable here: text of 4 characters"); }));
  EXPECT_EQ(alpha->clipboard_count(), 0u);
}

}  // namespace
}  // namespace velkaro::daemon::clipboard
