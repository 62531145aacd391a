#include "daemon/service/client_messages.hpp"

#include <chrono>
#include <limits>

#include <gtest/gtest.h>

#include "client_fixture.hpp"
#include "daemon/service/client_pointer_reports.hpp"
#include "daemon/topology/layout_state.hpp"
#include "runtime/fnv1a.hpp"

namespace velkaro::daemon::testing {
namespace {

namespace proto = core::protocol;
namespace rec = ipc::records;
namespace ev = ipc::messages::event;
using service::AfterMessage;
using namespace std::chrono_literals;

class ClientMessagesTest : public ClientValuesTest {
 protected:
  AfterMessage handle(proto::Message m, bool input_enabled = true) {
    return rt_.block_on(service::handle_server_message(s_, std::move(m), input_enabled));
  }
  void move(std::int32_t dx, std::int32_t dy, bool input_enabled = true) {
    ASSERT_EQ(handle(core::MouseMoveEvent{dx, dy, 0}, input_enabled), AfterMessage::kGoOn);
  }
  void set_origin(std::int32_t x, std::int32_t y) {
    with_state([&](DaemonState& st) {
      st.reference_point = ReferencePoint{x, y, 0, 0};
      return 0;
    });
  }
};

TEST_F(ClientMessagesTest, InputSwitchedOffDropsPressesButStillReleasesWhatIsHeld) {
  const core::KeyDown a{0x1e, 4};
  const core::KeyDown b{0x30, 5};
  handle(core::InputEvent{a}, true);
  handle(core::InputEvent{b}, false);                     // dropped
  handle(core::InputEvent{core::KeyUp{0x30, 5}}, false);  // never pressed here: dropped
  handle(core::InputEvent{core::KeyUp{0x1e, 4}}, false);  // releases the held key
  const std::vector<core::InputEvent> expected{a, core::KeyUp{0x1e, 4}};
  EXPECT_EQ(desk_->injected, expected);
  EXPECT_EQ(s_.received_events, 4u);  // counted whether injected or not
}

TEST_F(ClientMessagesTest, SwitchToPlacesTheCursorHereAndReleasesAndHidesItWhenInputLeaves) {
  set_origin(-1920, 0);
  handle(proto::SwitchMessage{kHere, 10, 20});
  handle(proto::SwitchMessage{kHere, 30, 40});
  // One transfer change for two entries in a row.
  auto changes = take_events_of<ev::InputTransferChanged>();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes[0].transferred);
  EXPECT_EQ(desk_->take_calls(),
            (std::vector<std::string>{"place -1910 20", "show", "place -1890 40", "show"}));
  EXPECT_TRUE(with_state([](DaemonState& st) { return st.input_here; }));

  handle(core::InputEvent{core::KeyDown{0x1e, 4}});
  handle(proto::SwitchMessage{7, 0, 0});
  EXPECT_EQ(desk_->take_calls(), std::vector<std::string>{"hide"});
  ASSERT_EQ(desk_->injected.size(), 2u);
  EXPECT_EQ(desk_->injected[1], (core::InputEvent{core::KeyUp{0x1e, 4}}));
  changes = take_events_of<ev::InputTransferChanged>();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_FALSE(changes[0].transferred);
  // The clipboard task learns that the input left.
  auto left = inbox_.try_receive();
  ASSERT_TRUE(left);
  EXPECT_TRUE(std::holds_alternative<clipboard::SendLocal>(*left));
}

TEST_F(ClientMessagesTest,
       SwitchToSaturatesTheCursorPlusOriginAndLeavesTheCursorAloneWhenInputIsOff) {
  set_origin(100, -100);
  const auto max = std::numeric_limits<std::int32_t>::max();
  const auto min = std::numeric_limits<std::int32_t>::min();
  handle(proto::SwitchMessage{kHere, max, min});
  EXPECT_EQ(desk_->take_calls(),
            (std::vector<std::string>{"place " + std::to_string(max) + " " + std::to_string(min),
                                      "show"}));
  handle(proto::SwitchMessage{7, 0, 0});
  desk_->take_calls();
  handle(proto::SwitchMessage{kHere, 5, 5}, false);
  EXPECT_TRUE(desk_->take_calls().empty());
  // Input is here, but not enabled: not shown as transferred.
  auto changes = take_events_of<ev::InputTransferChanged>();
  ASSERT_FALSE(changes.empty());
  EXPECT_FALSE(changes.back().transferred);
}

TEST_F(ClientMessagesTest, AHeldPointerIsReportedAfterA100MsStreakAndMovesRelativelyUntilReleased) {
  s_.server_takes_held = true;
  set_origin(-1920, 0);
  desk_->holding = true;
  move(1, 0);
  clock_.advance(60ms);
  move(1, 0);
  EXPECT_TRUE(take_sent().empty());
  clock_.advance(60ms);  // the streak now lasted 120 ms, no gap above 100 ms
  move(1, 0);
  auto sent = take_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (proto::Message{proto::PointerHeldMessage{true, std::nullopt, std::nullopt}}));
  EXPECT_EQ(desk_->take_calls(),
            (std::vector<std::string>{"move_by 1 0", "move_by 1 0", "move_relative 1 0"}));
  clock_.advance(10ms);
  move(2, 3);
  EXPECT_EQ(desk_->take_calls(), std::vector<std::string>{"move_relative 2 3"});

  desk_->holding = false;
  desk_->cursor = {-1900, 50};
  clock_.advance(10ms);
  move(1, 1);
  sent = take_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (proto::Message{proto::PointerHeldMessage{false, 20, 50}}));  // minus origin
  EXPECT_EQ(desk_->take_calls(), std::vector<std::string>{"move_by 1 1"});
}

TEST_F(ClientMessagesTest, MovesFarApartNeverReportAHeldPointerAndInputOffSkipsTheChecks) {
  s_.server_takes_held = true;
  desk_->holding = true;
  for (int i = 0; i < 5; ++i) {
    move(1, 0);
    clock_.advance(101ms);
  }
  EXPECT_TRUE(take_sent().empty());
  s_.pointer.held = {};
  for (int i = 0; i < 5; ++i) {
    move(1, 0, false);
    clock_.advance(50ms);
  }
  EXPECT_TRUE(take_sent().empty());
  EXPECT_EQ(s_.received_events, 10u);
  EXPECT_EQ(s_.pointer.moves_since_switch, 10u);
}

TEST_F(ClientMessagesTest, KeptPointerIsSentOnChangeAndAgainAfterASwitch) {
  s_.server_takes_kept = true;
  with_state([](DaemonState& st) {
    st.settings.keep_pointer_apps.push_back(settings::PointerApp{"game.exe", "Game"});
    return 0;
  });
  std::optional<core::platform::AppInfo> front = core::platform::AppInfo{"game.exe", "Game"};
  s_.foreground = [&front] { return front; };
  move(1, 0);
  move(1, 0);
  EXPECT_EQ(take_sent(), std::vector<proto::Message>{proto::PointerKeptMessage{true}});
  front.reset();
  clock_.advance(300ms);
  move(1, 0);
  EXPECT_EQ(take_sent(), std::vector<proto::Message>{proto::PointerKeptMessage{false}});
  front = core::platform::AppInfo{"game.exe", "Game"};
  clock_.advance(300ms);
  move(1, 0);
  take_sent();
  handle(proto::SwitchMessage{kHere, 0, 0});
  clock_.advance(300ms);
  move(1, 0);
  EXPECT_EQ(take_sent(), std::vector<proto::Message>{proto::PointerKeptMessage{true}});
}

TEST_F(ClientMessagesTest, PositionReportsUseTheLayoutOriginOfThisMachinesDisplays) {
  auto local_machine = [](std::int32_t x, std::int32_t y) {
    rec::TopologyMonitor m;
    m.id = "local-mon-0";
    m.machine_id = "local";
    m.x = x;
    m.y = y;
    m.width = 1920;
    m.height = 1080;
    m.scale = 1.0;
    return rec::TopologyData{{rec::TopologyMachine{"local", "alpha", true, "connected", true, {m}}},
                             {}};
  };
  auto report = [&](std::optional<core::platform::Point> at) {
    rt_.block_on(service::report_local_input_position(s_.state, events_, at));
    return take_events_of<ev::InputPosition>();
  };
  // Without an origin, or a layout, nothing.
  EXPECT_TRUE(report(core::platform::Point{10, 20}).empty());
  set_origin(0, 0);
  EXPECT_TRUE(report(core::platform::Point{10, 20}).empty());
  with_state([&](DaemonState& st) {
    st.ui_topology = local_machine(1920, 0);
    return 0;
  });
  EXPECT_TRUE(report(std::nullopt).empty());
  EXPECT_EQ(report(core::platform::Point{10, 20}),
            (std::vector<ev::InputPosition>{ev::InputPosition{"local", 1930, 20}}));

  // A move reports at most once per 50 ms.
  desk_->cursor = {10, 20};
  move(1, 1);
  move(1, 1);
  EXPECT_EQ(take_events_of<ev::InputPosition>().size(), 1u);
  clock_.advance(51ms);
  move(1, 1);
  EXPECT_EQ(take_events_of<ev::InputPosition>(),
            (std::vector<ev::InputPosition>{ev::InputPosition{"local", 1933, 23}}));
  // Once the pointer rested more than 300 ms, the settle check reports once.
  rt_.block_on(service::pointer_settle_check(s_));
  EXPECT_TRUE(take_events_of<ev::InputPosition>().empty());
  clock_.advance(301ms);
  rt_.block_on(service::pointer_settle_check(s_));
  rt_.block_on(service::pointer_settle_check(s_));
  EXPECT_EQ(take_events_of<ev::InputPosition>().size(), 1u);
}

// The server "desk" lists itself and this machine ("alpha") under ids of
// its own; the update keeps this machine's displays under their own ids.
TEST_F(ClientMessagesTest, TopologyUpdateTakesOverTheServersLayoutFromThisMachinesPointOfView) {
  with_state([](DaemonState& st) {
    rec::TopologyMonitor own;
    own.id = "local-mon-0";
    own.machine_id = "local";
    own.width = 1920;
    own.height = 1080;
    own.scale = 1.0;
    own.platform_id = ":0/0";
    topology::apply_topology_data(
        st, rec::TopologyData{
                {rec::TopologyMachine{"local", "alpha", true, "connected", true, {own}}}, {}});
    return 0;
  });
  const std::string mine =
      "machine-42-mon-" + std::to_string(runtime::nonzero_fnv1a_64("local-mon-0"));
  proto::TopologySnapshot snapshot;
  snapshot.machines.push_back(
      {"local",
       "desk",
       true,
       "online",
       true,
       {{"local-mon-0", "D", "local", 0, 0, 1920, 1080, 1.0, true, {}},
        {"local-mon-1", "E", "local", 1920, 0, 1920, 1080, 1.0, false, {}}}});
  snapshot.machines.push_back({"machine-42",
                               "alpha",
                               false,
                               "disconnected",
                               std::nullopt,
                               {{mine, "A", "machine-42", -1920, 0, 1920, 1080, 1.0, false, {}}}});
  snapshot.connections.push_back({"local-mon-0", "left", mine, "right"});
  handle(proto::TopologyUpdateMessage{snapshot});

  auto updates = take_events_of<ev::TopologyUpdated>();
  ASSERT_EQ(updates.size(), 1u);
  const auto& t = updates[0].record;
  ASSERT_EQ(t.machines.size(), 2u);
  EXPECT_EQ(t.machines[0].id, s_.peer_id);
  EXPECT_EQ(t.machines[1].id, "local");
  ASSERT_EQ(t.machines[1].monitors.size(), 1u);
  EXPECT_EQ(t.machines[1].monitors[0].id, "local-mon-0");
  EXPECT_EQ(t.machines[1].monitors[0].platform_id, ":0/0");
  EXPECT_EQ(t.connections[0].to_monitor, "local-mon-0");
  with_state([&](DaemonState& st) {
    EXPECT_EQ(st.ui_topology, t);
    EXPECT_FALSE(st.log.empty());
    if (!st.log.empty()) {
      EXPECT_EQ(st.log.back().message,
                "Applied topology update from server: 2 machines, 3 monitors");
    }
    return 0;
  });

  // A layout that does not list this machine keeps it shown as "local".
  proto::TopologySnapshot without;
  without.machines.push_back(snapshot.machines[0]);
  handle(proto::TopologyUpdateMessage{without});
  updates = take_events_of<ev::TopologyUpdated>();
  ASSERT_EQ(updates.size(), 1u);
  const auto& kept = updates[0].record.machines;
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].id, "local");
  EXPECT_TRUE(kept[1].is_local);
  EXPECT_EQ(kept[1].status, "connected");
  ASSERT_FALSE(kept[1].monitors.empty());
  EXPECT_EQ(kept[1].monitors[0].machine_id, "local");
}

TEST_F(ClientMessagesTest, PingsAreAnsweredGoodbyeEndsAndTheRestGoesOnWithoutInjecting) {
  EXPECT_EQ(handle(proto::Ping{}), AfterMessage::kGoOn);
  EXPECT_EQ(take_sent(), std::vector<proto::Message>{proto::Pong{}});
  EXPECT_EQ(handle(proto::NoticeMessage{"Title", "Body"}), AfterMessage::kGoOn);
  EXPECT_EQ(take_events_of<ev::Notice>(), (std::vector<ev::Notice>{ev::Notice{"Title", "Body"}}));
  const proto::Message ignored[] = {proto::Pong{},
                                    proto::InputEnabledMessage{false},
                                    proto::MonitorUpdateMessage{},
                                    proto::PairingNonceMessage{},
                                    proto::PointerHeldMessage{},
                                    proto::PointerKeptMessage{},
                                    proto::HelloMessage{},
                                    proto::WelcomeMessage{}};
  for (const auto& m : ignored) EXPECT_EQ(handle(m), AfterMessage::kGoOn);
  EXPECT_TRUE(take_sent().empty());
  EXPECT_EQ(handle(proto::Goodbye{}), AfterMessage::kEndLoop);

  // A failed Pong ends the loop.
  s_.send = [](const proto::Message&) -> asio::awaitable<Result<void>> {
    co_return fail("the server took no data for 2 s");
  };
  EXPECT_EQ(handle(proto::Ping{}), AfterMessage::kEndLoop);
}

}  // namespace
}  // namespace velkaro::daemon::testing

namespace velkaro::daemon::testing {
namespace {

// Both roles at once: the server's clients get the layout, the server this
// machine is a client of gets this machine's displays.
TEST_F(ClientValuesTest, ALayoutChangeReachesTheServersClientsAndTheServerOfThisClient) {
  auto server_side = runtime::broadcast_channel<core::protocol::Message>(8);
  auto client_side = runtime::broadcast_channel<core::protocol::Message>(8);
  auto kinds = [&] {
    return with_state([&](DaemonState& st) {
      std::vector<std::string> out;
      for (const auto& a : topology::layout_announcements(st, topology::export_topology(st))) {
        out.push_back(std::string(core::protocol::message_variant_name(a.message)));
      }
      return out;
    });
  };
  EXPECT_TRUE(kinds().empty());
  with_state([&](DaemonState& st) {
    st.role_sender = server_side;
    st.client_sender = client_side;
    return 0;
  });
  // Between attempts there is no server to tell.
  EXPECT_EQ(kinds(), std::vector<std::string>{"TopologyUpdate"});
  with_state([&](DaemonState& st) {
    st.connected_server =
        ipc::records::DiscoveredServer{"server-desk-24900", "desk", "desk", 24900};
    return 0;
  });
  EXPECT_EQ(kinds(), (std::vector<std::string>{"TopologyUpdate", "MonitorUpdate"}));
}

}  // namespace
}  // namespace velkaro::daemon::testing
