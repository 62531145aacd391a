#include "daemon/mdns_discovery_task.hpp"

#include <gtest/gtest.h>
#include <asio/io_context.hpp>

#include "async_test.hpp"
#include "daemon/network/local_addresses.hpp"
#include "log_lines.hpp"

namespace velkaro::daemon {
namespace {

using ipc::messages::IpcEvent;
using network::BrowseEvent;
using network::BrowseFailure;
using network::instance_name_from_fullname;
using network::ServiceInfo;
using network::ServiceRemoved;
using network::ServiceResolved;

namespace rec = ipc::records;
using namespace std::chrono_literals;
using asio::ip::make_address;
using Addresses = std::vector<asio::ip::address>;

// Stands in for the announcer: remembers what it was asked, lets the test
// send browse events, and can be told to refuse registrations.
struct FakeBackendState {
  std::vector<ServiceInfo> registered;
  std::vector<std::string> unregistered;
  bool refuse_registration = false;
  int backends_made = 0;
  int refuse_backends = 0;  // how many of the next creations fail
  runtime::Sender<BrowseEvent> events;
};
class FakeBackend final : public DiscoveryBackend {
 public:
  explicit FakeBackend(std::shared_ptr<FakeBackendState> s) : s_(std::move(s)) {}
  Result<runtime::Receiver<BrowseEvent>> browse(const std::string&) override {
    auto [tx, rx] = runtime::unbounded_queue<BrowseEvent>();
    s_->events = std::move(tx);
    return std::move(rx);
  }
  Result<std::string> register_service(const ServiceInfo& info) override {
    if (s_->refuse_registration) return fail("the network is down");
    s_->registered.push_back(info);
    return info.fullname();
  }
  Result<void> unregister_service(const std::string& fullname) override {
    s_->unregistered.push_back(fullname);
    return {};
  }

 private:
  std::shared_ptr<FakeBackendState> s_;
};

class DiscoveryTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = new_daemon_state("alpha");
    ASSERT_TRUE(made);
    made->settings.machine_id = 0x1f;
    state_ = share_state(std::move(*made));
    events_ = runtime::broadcast_channel<IpcEvent>(100);
    listener_.emplace(events_.subscribe());
    snapshot_ = std::make_shared<runtime::RwLock<rec::DaemonStatus>>();
    DiscoveryEnvironment env;
    env.create_backend = [s = backend_]() -> Result<std::unique_ptr<DiscoveryBackend>> {
      ++s->backends_made;
      if (s->refuse_backends > 0) {
        --s->refuse_backends;
        return fail("Could not join the mDNS group: No such device");
      }
      return std::make_unique<FakeBackend>(s);
    };
    env.local_addresses = [this] { return local_; };
    env.clock = &clock_;
    task_ = runtime::spawn_task(io_.get_executor(),
                                mdns_discovery_task(state_, events_, snapshot_, std::move(env)),
                                "mdns");
    settle();
  }

  // The task runs for as long as the daemon; the daemon's shutdown aborts
  // it, and so does every test, so that nothing of it is left behind.
  void TearDown() override {
    EXPECT_FALSE(task_.is_finished());
    task_.abort();
    settle();
    EXPECT_TRUE(task_.was_aborted());
  }

  void settle() { velkaro::testing::drain(io_); }
  void advance(runtime::Clock::duration d) {
    clock_.advance(d);
    settle();
  }
  void set_server(bool on, std::uint16_t port) {
    velkaro::testing::run_to_end(io_, [&]() -> asio::awaitable<void> {
      auto guard = co_await state_->write();
      guard->is_server = on;
      guard->is_idle = !on;
      guard->listening_port = port;
    }());
  }
  void browse_event(BrowseEvent e) {
    backend_->events.try_send(std::move(e));
    settle();
  }
  std::size_t count_lines(const std::string& text) const {
    std::size_t n = 0;
    for (const auto& l : logs_.lines()) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  std::vector<rec::DiscoveredServer> discovered() {
    return velkaro::testing::run_to_end(
        io_, [&]() -> asio::awaitable<std::vector<rec::DiscoveredServer>> {
          auto guard = co_await state_->read();
          co_return guard->discovered_servers;
        }());
  }
  std::vector<rec::DiscoveredServer> in_snapshot() {
    return velkaro::testing::run_to_end(
        io_, [&]() -> asio::awaitable<std::vector<rec::DiscoveredServer>> {
          auto guard = co_await snapshot_->read();
          co_return guard->discovered_servers;
        }());
  }
  std::vector<rec::DiscoveredServer> discovery_events() {
    std::vector<rec::DiscoveredServer> out;
    while (auto e = listener_->try_receive()) {
      if (const auto* d = std::get_if<ipc::messages::event::ServerDiscovered>(&*e)) {
        out.push_back(d->record);
      }
    }
    return out;
  }

  velkaro::testing::LogLines logs_;
  asio::io_context io_;
  runtime::ManualClock clock_;
  std::shared_ptr<FakeBackendState> backend_ = std::make_shared<FakeBackendState>();
  Addresses local_{make_address("192.168.1.20")};
  SharedState state_;
  EventSender events_;
  std::optional<runtime::BroadcastReceiver<IpcEvent>> listener_;
  StatusSnapshot snapshot_;
  runtime::TaskHandle task_;
};

TEST_F(DiscoveryTaskTest, AnnouncesWhileTheServerRoleIsOnAndWithdrawsAtTheNextTick) {
  EXPECT_TRUE(backend_->registered.empty());
  set_server(true, 25000);
  advance(2s);
  ASSERT_EQ(backend_->registered.size(), 1u);
  const auto& info = backend_->registered[0];
  EXPECT_EQ(info.instance, "alpha");
  EXPECT_EQ(info.host, "velkaro-000000000000001f.local.");
  EXPECT_EQ(info.port, 25000);
  EXPECT_EQ(info.addresses, local_);
  EXPECT_TRUE(info.automatic_addresses);
  EXPECT_TRUE(logs_.has("Advertising as server: alpha on port 25000 at [192.168.1.20]"));

  // A port change while the role stays on keeps the announcement.
  set_server(true, 25001);
  advance(2s);
  EXPECT_EQ(backend_->registered.size(), 1u);

  set_server(false, 25001);
  advance(2s);
  EXPECT_EQ(backend_->unregistered, (std::vector<std::string>{"alpha._velkaro._tcp.local."}));
  EXPECT_TRUE(logs_.has("Stopped mDNS server advertisement"));
  set_server(true, 25002);
  advance(2s);
  ASSERT_EQ(backend_->registered.size(), 2u);
  EXPECT_EQ(backend_->registered[1].port, 25002);
  EXPECT_FALSE(task_.is_finished());
}

TEST_F(DiscoveryTaskTest, AFailedRegistrationIsWarnedAndTriedAgainAtEveryTick) {
  backend_->refuse_registration = true;
  set_server(true, 24900);
  advance(2s);
  advance(2s);
  const std::string line = "Failed to register mDNS service: the network is down";
  EXPECT_EQ(count_lines(line), 2u);
  backend_->refuse_registration = false;
  advance(2s);
  EXPECT_EQ(backend_->registered.size(), 1u);
}

// What a resolved service looks like, and whether it is listed.
struct ResolvedCase {
  std::string name;
  std::string fullname;
  Addresses addresses;
  std::optional<std::string> listed_address;  // none: not listed
};
class ResolvedServiceTest : public DiscoveryTaskTest,
                            public ::testing::WithParamInterface<ResolvedCase> {};

TEST_P(ResolvedServiceTest, IsListedWithItsChosenAddressOrSkipped) {
  browse_event(ServiceResolved{GetParam().fullname, GetParam().addresses, 24900});
  auto list = discovered();
  if (!GetParam().listed_address) {
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(discovery_events().empty());
    return;
  }
  const rec::DiscoveredServer want{GetParam().fullname,
                                   instance_name_from_fullname(GetParam().fullname),
                                   *GetParam().listed_address, 24900};
  EXPECT_EQ(list, (std::vector<rec::DiscoveredServer>{want}));
  EXPECT_EQ(in_snapshot(), list);
  EXPECT_EQ(discovery_events(), (std::vector<rec::DiscoveredServer>{want}));
}

INSTANTIATE_TEST_SUITE_P(
    Services, ResolvedServiceTest,
    ::testing::Values(
        ResolvedCase{
            "Plain", "beta._velkaro._tcp.local.", {make_address("192.168.1.30")}, "192.168.1.30"},
        ResolvedCase{"IPv4OverIPv6",
                     "beta._velkaro._tcp.local.",
                     {make_address("2001:db8::7"), make_address("192.168.1.30")},
                     "192.168.1.30"},
        ResolvedCase{
            "IPv6Only", "beta._velkaro._tcp.local.", {make_address("2001:db8::7")}, "2001:db8::7"},
        ResolvedCase{"LinkLocalOnly",
                     "beta._velkaro._tcp.local.",
                     {make_address("fe80::1"), make_address("169.254.3.4")},
                     std::nullopt},
        ResolvedCase{
            "OwnName", "alpha._velkaro._tcp.local.", {make_address("10.0.0.9")}, std::nullopt},
        ResolvedCase{"OwnAddress",
                     "other._velkaro._tcp.local.",
                     {make_address("192.168.1.20")},
                     std::nullopt},
        ResolvedCase{"InstanceEndingInADot",
                     "gamma.._velkaro._tcp.local.",
                     {make_address("192.168.1.31")},
                     "192.168.1.31"}),
    [](const auto& info) { return info.param.name; });

TEST_F(DiscoveryTaskTest, AServiceResolvedTwiceIsListedOnceAndAnnouncedTwiceThenLeaves) {
  const std::string name = "beta._velkaro._tcp.local.";
  browse_event(ServiceResolved{name, {make_address("192.168.1.30")}, 24900});
  browse_event(ServiceResolved{name, {make_address("192.168.1.31")}, 24900});
  EXPECT_EQ(discovered(),
            (std::vector<rec::DiscoveredServer>{{name, "beta", "192.168.1.30", 24900}}));
  auto sent = discovery_events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].address, "192.168.1.31");

  browse_event(ServiceRemoved{"nobody._velkaro._tcp.local."});
  EXPECT_EQ(discovered().size(), 1u);
  browse_event(ServiceRemoved{name});
  EXPECT_TRUE(discovered().empty());
  EXPECT_TRUE(in_snapshot().empty());
  EXPECT_TRUE(logs_.has("Peer left: " + name));
}

TEST_F(DiscoveryTaskTest, ABrowseErrorIsWarnedAndTheTaskGoesOn) {
  browse_event(BrowseFailure{"socket closed"});
  EXPECT_TRUE(logs_.has("mDNS error: socket closed"));
  advance(1s);
  browse_event(ServiceResolved{"beta._velkaro._tcp.local.", {make_address("192.168.1.30")}, 1});
  EXPECT_EQ(discovered().size(), 1u);
  EXPECT_FALSE(task_.is_finished());
}

TEST_F(DiscoveryTaskTest, AStoppedBrowserOrAMissingGroupIsTriedAgainEveryFiveSeconds) {
  auto error_lines = [&](const std::string& text) {
    std::size_t n = 0;
    for (const auto& l : logs_.lines()) n += l == "error mDNS discovery error: " + text ? 1 : 0;
    return n;
  };
  // A machine with only loopback: the group cannot be joined until a
  // network comes up.
  backend_->refuse_backends = 3;
  backend_->events = {};
  settle();
  EXPECT_EQ(error_lines("the mDNS browser stopped"), 1u);
  EXPECT_EQ(backend_->backends_made, 1);
  advance(4s);
  EXPECT_EQ(backend_->backends_made, 1) << "not before 5 s have passed";
  advance(1s);
  EXPECT_EQ(backend_->backends_made, 2);
  for (int i = 0; i < 2; ++i) advance(5s);
  EXPECT_EQ(backend_->backends_made, 4);
  EXPECT_EQ(error_lines("Could not join the mDNS group: No such device"), 1u)
      << "a failure that repeats is reported once";
  EXPECT_FALSE(task_.is_finished());

  advance(5s);
  EXPECT_EQ(backend_->backends_made, 5);
  browse_event(ServiceResolved{"beta._velkaro._tcp.local.", {make_address("192.168.1.30")}, 1});
  EXPECT_EQ(discovered().size(), 1u);
  // The new announcer announces again what the old one did.
  set_server(true, 24900);
  advance(2s);
  EXPECT_EQ(backend_->registered.size(), 1u);
}

TEST(DiscoveryNamesTest, HostNameAndAddressListTexts) {
  EXPECT_EQ(discovery_host_name(0x1f), "velkaro-000000000000001f.local.");
  EXPECT_EQ(address_list_text({make_address("192.168.1.20"), make_address("10.0.0.5")}),
            "[192.168.1.20, 10.0.0.5]");
  EXPECT_EQ(address_list_text({}), "[]");
}

}  // namespace
}  // namespace velkaro::daemon
