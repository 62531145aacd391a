// The event pump against a scripted daemon that pushes events: what each
// event turns into on the page, the pump's own log entries, the order of a
// burst, and silence while the daemon is down.

#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include "fake_shell.hpp"
#include "helper_fixture.hpp"
#include "ui/control/event_pump.hpp"

namespace velkaro::ui {
namespace {

using testing::FakeDaemon;

constexpr const char* kPumpTestStatus =
    R"({"kind":"response","type":"status","isRunning":true,"isServer":false,"isIdle":true,)"
    R"("machineName":"N","listeningPort":null,"autoAcceptConnections":false,"inputEnabled":true,)"
    R"("copyLimitMb":100,"connectedPeers":[],"pendingRequests":[],"discoveredServers":[],)"
    R"("localMonitors":[]})";

class EventPump : public HelperFixture {
 protected:
  PumpOutlets outlets() {
    PumpOutlets o;
    o.pages = &shell_;
    o.clock = &clock_;
    o.refresh_tray_status = [this]() -> asio::awaitable<void> {
      shell_.note("tray-refresh");
      co_return;
    };
    o.show_notification = [this](std::string_view title, std::string_view body) {
      (void)shell_.notify(title, body);
    };
    o.emit_copy_progress = [this](std::string_view name, std::uint64_t received,
                                  std::uint64_t total) {
      shell_.note("copy-progress " + std::string(name) + " " + std::to_string(received) + " " +
                  std::to_string(total));
    };
    return o;
  }

  // Has the daemon send `events` just before its answer to a status request,
  // so that all of them are queued once the answer is in; then runs one
  // pass and returns what reached the shell.
  std::vector<std::string> one_pass_after(std::vector<std::string> events) {
    events.push_back(kPumpTestStatus);
    daemon_.set_script(
        [events](const FakeDaemon::Line&) { return FakeDaemon::Reply::send(events); });
    const auto outlets_now = outlets();
    run([](ClientSlot& slot) -> asio::awaitable<void> {
      auto holder = slot.holder();
      auto held = co_await holder->lock();
      (void)co_await request_status(*held, slot.options());
    }(slot_));
    run(pump_pass(slot_, outlets_now));
    return shell_.lines();
  }

  testing::FakeShell shell_;
};

TEST_F(EventPump, TurnsEachDaemonEventIntoItsPageEvents) {
  struct Case {
    std::string event;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {R"({"kind":"event","type":"connectionRequest","id":"r1","address":"10.0.0.3","machineName":"lap","timestamp":99,"monitors":[],"code":"123456","legacyCode":false,"key":"kk","encryption":"tls"})",
       {R"(emit connection-request {"id":"r1","address":"10.0.0.3","machineName":"lap","timestamp":99,"monitors":[],"code":"123456","legacyCode":false,"key":"kk","encryption":"tls"})",
        "emit pending-requests-updated null"}},
      {R"({"kind":"event","type":"peerConnected","id":"p1","name":"<b>lap</b>","address":"10.0.0.4","monitors":[],"inputEnabled":true})",
       {R"(emit peer-connected "<b>lap</b>")", "emit topology-updated null"}},
      {R"({"kind":"event","type":"peerDisconnected","peer_id":"p\"1"})",
       {R"(emit peer-disconnected "p\"1")", "emit topology-updated null"}},
      {R"({"kind":"event","type":"serverDiscovered","id":"s","name":"S","address":"10.0.0.2","port":24900})",
       {R"(emit server-discovered {"id":"s","name":"S","address":"10.0.0.2","port":24900})"}},
      {R"({"kind":"event","type":"inputEnabledChanged","enabled":true})",
       {"emit capture-status true"}},
      {R"({"kind":"event","type":"inputTransferChanged","transferred":false})",
       {"emit input-transferred false", "tray-refresh"}},
      {R"({"kind":"event","type":"notice","title":"From lap","body":"<script>x</script>"})",
       {"notify From lap <script>x</script>"}},
      {R"({"kind":"event","type":"copyProgress","name":"a.bin","received":5,"total":9})",
       {"copy-progress a.bin 5 9"}},
      {R"({"kind":"event","type":"shutdown"})", {R"(emit daemon-error "Daemon shutdown")"}},
      {R"({"kind":"event","type":"topologyUpdated","machines":[],"connections":[]})",
       {"emit topology-updated null"}},
      {R"({"kind":"event","type":"daemonLog","id":"1-daemon-info","timestampMs":1700,"level":"info","source":"daemon","message":"hi"})",
       {R"(emit daemon-log {"id":"1-daemon-info","timestampMs":1700,"level":"info","source":"daemon","message":"hi"})"}},
      {R"({"kind":"event","type":"inputPosition","machine_id":"m","x":-5,"y":7})",
       {R"(emit input-position {"machineId":"m","x":-5,"y":7})"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(one_pass_after({c.event}), c.shown) << c.event;
    shell_.clear_lines();
  }
}

TEST_F(EventPump, MakesItsOwnLogEntriesForTheServerEvents) {
  struct Case {
    std::string event;
    std::string suffix, level, source, message;
    bool then_topology;
  };
  const std::vector<Case> cases = {
      {R"({"kind":"event","type":"serverPausing","server_id":"s1","message":"busy"})",
       "server-pausing", "warn", "Server", "Server s1 pausing: busy", false},
      {R"({"kind":"event","type":"serverStopping","server_id":"s1"})", "server-stopping", "warn",
       "Server", "Server s1 stopping", false},
      {R"({"kind":"event","type":"disconnectedFromServer","server_id":"s1","reason":"gone"})",
       "server-disconnected", "warn", "Network", "Disconnected from s1: gone", true},
      {R"({"kind":"event","type":"connectedToServer","server":{"id":"s1","name":"N","address":"10.0.0.2","port":24900}})",
       "server-connected", "info", "Network", "Connecting to N at 10.0.0.2:24900", false},
  };
  for (const auto& c : cases) {
    auto shown = one_pass_after({c.event});
    ASSERT_EQ(shown.size(), c.then_topology ? 2u : 1u) << c.event;
    const std::regex entry(R"(emit daemon-log \{"id":"(\d+)-)" + c.suffix +
                           R"(","timestampMs":(\d+),"level":")" + c.level + R"(","source":")" +
                           c.source + R"(","message":")" + c.message + R"("\})");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(shown[0], m, entry)) << shown[0];
    EXPECT_EQ(m[1].str(), std::to_string(clock_.unix_millis()));
    if (c.then_topology) {
      EXPECT_EQ(shown[1], "emit topology-updated null");
    }
    shell_.clear_lines();
  }
}

TEST_F(EventPump, StatusReachesThePageThenTheTray) {
  const std::string changed =
      std::string(kPumpTestStatus)
          .replace(0, std::string(R"({"kind":"response","type":"status")").size(),
                   R"({"kind":"event","type":"statusChanged")");
  auto shown = one_pass_after({changed});
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].rfind("emit daemon-status {\"isRunning\":true", 0), 0u) << shown[0];
  EXPECT_EQ(shown[1], "tray-refresh");
}

TEST_F(EventPump, HandlesABurstInOnePassInOrderAndGoesOnAfterAFailedEmit) {
  std::vector<std::string> burst;
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) {
    burst.push_back(R"({"kind":"event","type":"inputPosition","machine_id":"m","x":)" +
                    std::to_string(i) + R"(,"y":0})");
    expected.push_back(R"(emit input-position {"machineId":"m","x":)" + std::to_string(i) +
                       R"(,"y":0})");
  }
  EXPECT_EQ(one_pass_after(burst), expected);
  shell_.clear_lines();
  // Emits that fail are dropped, and the events after them still handled.
  shell_.failures.emit = "no window";
  EXPECT_EQ(one_pass_after(
                {R"({"kind":"event","type":"shutdown"})",
                 R"({"kind":"event","type":"copyProgress","name":"f","received":1,"total":2})"}),
            std::vector<std::string>{"copy-progress f 1 2"});
}

TEST_F(EventPump, ShowsNothingPassAfterPassWhileTheDaemonIsDown) {
  daemon_.stop_listening();
  for (int pass = 0; pass < 3; ++pass) run(pump_pass(slot_, outlets()));
  EXPECT_TRUE(shell_.lines().empty());
  EXPECT_TRUE(holder_is_empty());
}

TEST_F(EventPump, ThePumpLoopSleepsBetweenPassesOnTheClock) {
  // The loop connects on its first pass and then sleeps; an event pushed
  // meanwhile shows up once the clock has moved past the pass period.
  auto strand = asio::make_strand(runtime_.executor());
  asio::cancellation_signal stop;
  auto loop = asio::co_spawn(strand, daemon_event_pump(slot_, outlets()),
                             asio::bind_cancellation_slot(stop.slot(), asio::use_future));
  ASSERT_TRUE(daemon_.wait_for_lines(1));
  for (int i = 0; i < 10000 && clock_.sleepers() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  daemon_.push(R"({"kind":"event","type":"inputEnabledChanged","enabled":false})");
  for (int i = 0; i < 10000 && shell_.lines().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (clock_.sleepers() > 0) clock_.advance(kPumpPassPeriod);
  }
  EXPECT_EQ(shell_.lines(), std::vector<std::string>{"emit capture-status false"});
  asio::post(strand, [&stop] { stop.emit(asio::cancellation_type::all); });
  ASSERT_EQ(loop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_THROW(loop.get(), std::system_error);
}

}  // namespace
}  // namespace velkaro::ui
