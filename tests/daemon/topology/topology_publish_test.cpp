#include "daemon/topology/topology_publish.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/ip/tcp.hpp>

#include "../network/log_capture.hpp"
#include "async_test.hpp"
#include "daemon/network/frame_io.hpp"
#include "daemon/network/handshake.hpp"
#include "daemon/network/link_stream.hpp"
#include "daemon/topology/layout_state.hpp"
#include "daemon/topology/local_monitors.hpp"
#include "daemon/topology/topology_broadcast.hpp"
#include "runtime/clock.hpp"
#include "state_fixture.hpp"

namespace velkaro::daemon::topology {
namespace {

using ipc::messages::IpcEvent;

using namespace velkaro::daemon::testing;
using core::protocol::Message;
using tcp = asio::ip::tcp;
namespace rec = ipc::records;

// A client link whose writes wait until the test opens the gate.
struct Gate {
  runtime::WatchSender<bool> open{false};
  std::vector<std::vector<std::uint8_t>> frames;
};

class GatedStream final : public network::LinkStream {
 public:
  explicit GatedStream(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override {
    auto opened = gate_->open.subscribe();
    while (!opened.borrow()) {
      if (!co_await opened.changed()) co_return fail("closed");
    }
    gate_->frames.emplace_back(bytes.begin() + 4, bytes.end());  // without the length
    co_return Result<void>{};
  }
  void cancel() override {}

 private:
  std::shared_ptr<Gate> gate_;
};

Message notice(int n) { return core::protocol::NoticeMessage{std::to_string(n), ""}; }

// A running server role in miniature: the shared state with its peer
// broadcast sender, the broadcast task and clients on loopback links.
class TopologyBroadcastTest : public ::testing::Test {
 protected:
  TopologyBroadcastTest() {
    auto state = new_state();
    state.settings.role = settings::RoleServer{24900};
    state.role_sender = peers_;
    state_ = share_state(std::move(state));
  }
  // Ends the task and every link, so that no writer is left waiting.
  ~TopologyBroadcastTest() override {
    stop_.send(true);
    for (auto& gate : gates_) gate->open.send(true);
    if (auto table = table_->try_lock()) {
      for (auto& [machine, entry] : **table) {
        network::link_set_close_reason(entry.link, network::LinkEndReason::ServerEndedConnection);
      }
      (*table)->clear();
    }
    clients_.clear();
    velkaro::testing::drain(io_);
  }

  struct Client {
    tcp::socket socket;
    network::PeerLink link;
  };

  Client& add_client(std::string peer_id, std::string name, core::MachineId machine) {
    tcp::socket socket(io_);
    socket.connect(acceptor_.local_endpoint());
    auto server = std::make_shared<tcp::socket>(acceptor_.accept());
    auto link = network::spawn_link(io_.get_executor(),
                                    std::make_unique<network::TcpLinkStream>(server), clock_);
    insert(std::move(peer_id), std::move(name), machine, link);
    clients_.push_back(std::make_unique<Client>(Client{std::move(socket), link}));
    return *clients_.back();
  }

  std::shared_ptr<Gate> add_gated_client(std::string name, core::MachineId machine) {
    auto gate = std::make_shared<Gate>();
    gates_.push_back(gate);
    insert("gated", std::move(name), machine,
           network::spawn_link(io_.get_executor(), std::make_unique<GatedStream>(gate), clock_));
    return gate;
  }

  void insert(std::string peer_id, std::string name, core::MachineId machine,
              network::PeerLink link) {
    auto table = table_->try_lock();
    ASSERT_TRUE(table.has_value());
    (*table)->insert_or_assign(machine,
                               network::ClientEntry{std::move(peer_id), std::move(name), "", link});
  }

  void start_broadcast() {
    auto [tx, rx] = runtime::unbounded_queue<std::string>();
    disconnect_ = std::move(tx);
    asio::co_spawn(
        io_, run_topology_broadcast(stop_.subscribe(), peers_.subscribe(), std::move(rx), table_),
        [this](std::exception_ptr) { ended_ = true; });
    velkaro::testing::drain(io_);
  }

  void publish(rec::TopologyData layout) {
    velkaro::testing::run_to_end(io_, publish_topology_change(std::move(layout), state_, events_));
  }

  // The next message the client receives.
  Message next_message(Client& c) {
    auto read = [&]() -> asio::awaitable<network::FrameResult> {
      co_return co_await network::read_frame(c.socket, 1, network::kMaxFrameLength);
    };
    auto frame = velkaro::testing::run_to_end(io_, read());
    EXPECT_EQ(frame.kind, network::FrameRead::kFrame);
    auto message = core::protocol::decode_message(frame.payload);
    EXPECT_TRUE(message.has_value());
    return message ? *message : Message{core::protocol::Ping{}};
  }

  // The state without waiting; nothing else holds its lock in these tests.
  runtime::RwLock<DaemonState>::WriteGuard locked() {
    auto guard = state_->try_write();
    if (!guard) throw std::runtime_error("the state is locked");
    return std::move(*guard);
  }

  // Whether the client has bytes waiting after the io has run a while.
  bool has_more(Client& c) {
    io_.restart();
    io_.run_for(std::chrono::milliseconds(100));
    return c.socket.available() > 0;
  }

  rec::TopologyData local_layout() {
    auto guard = locked();
    return *refresh_local_monitors(*guard, scripted(two_displays()));
  }

  velkaro::testing::ConfigHome home_;
  runtime::ManualClock clock_;  // outlives the links' writers on io_
  asio::io_context io_;
  tcp::acceptor acceptor_{io_, {asio::ip::address_v4::loopback(), 0}};
  std::vector<std::unique_ptr<Client>> clients_;
  std::vector<std::shared_ptr<Gate>> gates_;
  network::ClientTable table_ = network::new_client_table();
  runtime::WatchSender<bool> stop_{false};
  runtime::BroadcastSender<Message> peers_ = runtime::broadcast_channel<Message>(64);
  EventSender events_ = runtime::broadcast_channel<IpcEvent>(100);
  runtime::BroadcastReceiver<IpcEvent> ui_ = events_.subscribe();
  std::optional<runtime::Sender<std::string>> disconnect_;
  SharedState state_;
  bool ended_ = false;
};

TEST_F(TopologyBroadcastTest, AChangeIsSavedShownAndSentOnceToEachClient) {
  auto& one = add_client("peer-1", "one", 1);
  auto& two = add_client("peer-2", "two", 2);
  start_broadcast();
  const auto layout = local_layout();
  publish(layout);

  EXPECT_TRUE(std::filesystem::exists(home_.velkaro() / "topology.json"));
  auto event = ui_.try_receive();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(std::get<ipc::messages::event::TopologyUpdated>(*event).record, layout);
  EXPECT_FALSE(ui_.try_receive().has_value());

  for (Client* c : {&one, &two}) {
    auto message = next_message(*c);
    auto* update = std::get_if<core::protocol::TopologyUpdateMessage>(&message);
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->topology, core::topology_snapshot_from_data(layout));
    EXPECT_FALSE(has_more(*c));
  }
}

TEST_F(TopologyBroadcastTest, AFolderThatCannotBeWrittenStillLetsTheEventAndTheFramesOut) {
  std::filesystem::create_directories(home_.velkaro().parent_path());
  std::ofstream(home_.velkaro()) << "a file where the folder belongs";
  auto& one = add_client("peer-1", "one", 1);
  start_broadcast();
  velkaro::testing::LogCapture log;
  publish(rec::TopologyData{});
  EXPECT_TRUE(log.has("warning Could not save the layout: cannot create")) << log.text();
  EXPECT_TRUE(ui_.try_receive().has_value());
  EXPECT_TRUE(std::holds_alternative<core::protocol::TopologyUpdateMessage>(next_message(one)));
}

TEST_F(TopologyBroadcastTest, AsAClientNothingIsSavedAndWithoutASenderNothingIsAnnounced) {
  {
    auto guard = locked();
    guard->settings.role = settings::RoleClient{"server"};
    guard->role_sender.reset();
  }
  auto watcher = peers_.subscribe();
  publish(rec::TopologyData{});
  EXPECT_FALSE(std::filesystem::exists(home_.velkaro() / "topology.json"));
  EXPECT_TRUE(ui_.try_receive().has_value());
  EXPECT_FALSE(watcher.try_receive().has_value());
}

TEST_F(TopologyBroadcastTest, AClientWhoseLinkEndedIsNamedAndTheOthersStillGetTheMessage) {
  auto& one = add_client("peer-1", "one", 1);
  auto& two = add_client("peer-2", "two", 2);
  network::link_set_close_reason(one.link, network::LinkEndReason::ConnectionClosed);
  start_broadcast();
  velkaro::testing::LogCapture log;
  peers_.send(notice(1));
  EXPECT_EQ(next_message(two), notice(1));
  EXPECT_TRUE(log.has("debug one left before the network update reached it")) << log.text();
}

TEST_F(TopologyBroadcastTest, ADisconnectRequestSaysGoodbyeAndClosesOnlyThatLink) {
  auto& one = add_client("peer-1", "one", 1);
  auto& two = add_client("peer-2", "two", 2);
  start_broadcast();
  velkaro::testing::LogCapture log;
  disconnect_->try_send("peer-9");
  disconnect_->try_send("peer-1");
  velkaro::testing::drain(io_);
  EXPECT_EQ(next_message(one), Message{core::protocol::Goodbye{}});
  auto ended = velkaro::testing::run_to_end(io_, network::wait_link_change(one.link));
  EXPECT_EQ(ended, network::LinkEndReason::ServerEndedConnection);
  EXPECT_EQ(network::link_end_reason(two.link), std::nullopt);
  EXPECT_TRUE(log.has("info Disconnected one at the server's request")) << log.text();
  EXPECT_EQ(log.text().find("Disconnected two"), std::string::npos);

  // With the disconnect queue gone the task goes on delivering.
  disconnect_.reset();
  peers_.send(notice(2));
  EXPECT_EQ(next_message(two), notice(2));
}

TEST_F(TopologyBroadcastTest, AStalledLinkMakesTheTaskLagAndDeliveryResumesAfterwards) {
  auto gate = add_gated_client("slow", 1);
  start_broadcast();
  velkaro::testing::LogCapture log;
  // One frame in the writer, one in the bulk queue, and the task waits with
  // the third while 70 more are published.
  for (int n = 1; n <= 73; ++n) {
    peers_.send(notice(n));
    velkaro::testing::drain(io_);
  }
  EXPECT_TRUE(gate->frames.empty());
  gate->open.send(true);
  velkaro::testing::drain(io_);

  EXPECT_TRUE(log.has("debug Network topology broadcast lagged by 6 messages")) << log.text();
  ASSERT_EQ(gate->frames.size(), 3u + 64u);
  EXPECT_EQ(core::protocol::decode_message(gate->frames[3]).value(), notice(10));
  EXPECT_EQ(core::protocol::decode_message(gate->frames.back()).value(), notice(73));
}

TEST_F(TopologyBroadcastTest, TheTaskEndsOnShutdownAndWhenThePeerChannelCloses) {
  start_broadcast();
  {
    velkaro::testing::LogCapture log;
    stop_.send(true);
    velkaro::testing::drain(io_);
    EXPECT_TRUE(ended_);
    EXPECT_TRUE(log.has("debug Network topology broadcast task received shutdown"));
  }

  ended_ = false;
  stop_.send(false);
  start_broadcast();
  {
    auto guard = locked();
    guard->role_sender.reset();
  }
  velkaro::testing::LogCapture log;
  peers_.reset();
  velkaro::testing::drain(io_);
  EXPECT_TRUE(ended_);
  EXPECT_FALSE(log.has("received shutdown"));
}

}  // namespace
}  // namespace velkaro::daemon::topology
