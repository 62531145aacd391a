// The request handler's arms, run against a real shared state whose
// settings and layout files live in a temporary configuration folder.
#include <cstdlib>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "async_test.hpp"
#include "daemon/control/request_handler.hpp"
#include "daemon/settings/settings.hpp"
#include "daemon/settings/settings_saver.hpp"
#include "daemon/status.hpp"
#include "daemon/topology/local_monitors.hpp"
#include "fake_platform.hpp"
#include "ipc/messages/ipc_message.hpp"
#include "log_lines.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::control {
namespace {

using ipc::messages::IpcEvent;

namespace msg = ipc::messages;
namespace req = ipc::messages::request;
namespace res = ipc::messages::response;
namespace ev = ipc::messages::event;
namespace rec = ipc::records;

std::vector<core::platform::PlatformMonitor> two_displays() {
  core::platform::PlatformMonitor a{
      "\\\\.\\DISPLAY1", "DISPLAY1", std::nullopt, 1.0, 0, 0, 1920, 1080, true};
  core::platform::PlatformMonitor b{
      "\\\\.\\DISPLAY2", "DISPLAY2", std::nullopt, 1.0, 1920, 0, 1280, 1024, false};
  return {a, b};
}

class HandlerFixture : public ::testing::Test {
 protected:
  velkaro::testing::TempDir config_;
  velkaro::testing::LogLines log_;
  asio::io_context io_;
  SharedState state_;
  EventSender events_ = runtime::broadcast_channel<IpcEvent>(100);
  runtime::BroadcastReceiver<IpcEvent> heard_ = events_.subscribe();
  StatusSnapshot snapshot_ = std::make_shared<runtime::RwLock<rec::DaemonStatus>>();
  HandlerContext context_;
  int shutdowns_ = 0;

  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    auto made = new_daemon_state("alpha");
    ASSERT_TRUE(made);
    state_ = share_state(std::move(*made));
    context_.state = state_;
    context_.events = events_;
    context_.snapshot = snapshot_;
    context_.default_port = 24900;
    context_.shut_down = [this](asio::any_io_executor) { ++shutdowns_; };
    context_.list_apps = [] {
      return std::vector<core::platform::AppInfo>{{"word.exe", "Word"}, {"paint.exe", "Paint"}};
    };
    context_.make_enumerator = []() -> Result<std::unique_ptr<core::platform::MonitorEnumerator>> {
      std::deque<velkaro::fakes::ScriptedEnumerator::Answer> script{two_displays()};
      return std::make_unique<velkaro::fakes::ScriptedEnumerator>(std::move(script));
    };
    with_state([this](DaemonState& s) {
      ASSERT_TRUE(topology::refresh_local_monitors(s, context_.make_enumerator));
    });
  }
  void TearDown() override {
    // A setter's write may still run on the blocking pool; it reads the
    // variable and writes into the folder that are both about to go.
    settings::flush_settings_saves();
    ::unsetenv("XDG_CONFIG_HOME");
  }

  msg::IpcResponse handle(msg::IpcRequest request) {
    return velkaro::testing::run_to_end(io_, handle_ipc_request(std::move(request), context_));
  }

  static asio::awaitable<void> edit(SharedState state, std::function<void(DaemonState&)> f) {
    auto guard = co_await state->write();
    f(*guard);
  }
  void with_state(std::function<void(DaemonState&)> f) {
    velkaro::testing::run_to_end(io_, edit(state_, std::move(f)));
  }
  static asio::awaitable<rec::DaemonStatus> read_snapshot(StatusSnapshot snapshot) {
    auto guard = co_await snapshot->read();
    co_return *guard;
  }
  rec::DaemonStatus snapshot() {
    return velkaro::testing::run_to_end(io_, read_snapshot(snapshot_));
  }

  std::vector<IpcEvent> events() {
    std::vector<IpcEvent> out;
    for (;;) {
      auto got = heard_.try_receive();
      if (!got) break;
      out.push_back(std::move(*got));
    }
    return out;
  }
  // The events other than log entries.
  std::vector<IpcEvent> change_events() {
    auto all = events();
    std::erase_if(all, [](const IpcEvent& e) { return std::holds_alternative<ev::DaemonLog>(e); });
    return all;
  }

  settings::DaemonSettings saved_settings() {
    settings::flush_settings_saves();  // setters write the file on the blocking pool
    return settings::load_daemon_settings_from(config_.path() / "velkaro" / "daemon.json");
  }
};

msg::IpcResponse ok(std::optional<std::string> text) { return res::Ok{std::move(text)}; }
msg::IpcResponse error(std::string text) { return res::Error{std::move(text)}; }

struct ArmCase {
  std::string name;
  std::function<void(DaemonState&)> before;  // may be empty
  msg::IpcRequest request;
  msg::IpcResponse reply;
  // Checks the state, the saved settings, the snapshot and the change events.
  std::function<void(const DaemonState&, const settings::DaemonSettings&, const rec::DaemonStatus&,
                     const std::vector<IpcEvent>&)>
      after;
};

class HandlerArmTest : public HandlerFixture, public ::testing::WithParamInterface<ArmCase> {};

TEST_P(HandlerArmTest, RepliesAndChangesWhatItShould) {
  const auto& c = GetParam();
  if (c.before) with_state(c.before);
  events();  // only what the request raises counts
  const auto reply = handle(c.request);
  EXPECT_EQ(reply, c.reply) << msg::write_ipc_message(msg::Response{reply});
  if (!c.after) return;
  rec::DaemonStatus status = snapshot();
  auto raised = change_events();
  settings::DaemonSettings saved = saved_settings();
  with_state([&](DaemonState& s) { c.after(s, saved, status, raised); });
}

rec::ConnectedPeer peer(std::string id, std::string name) {
  rec::ConnectedPeer p;
  p.id = std::move(id);
  p.name = std::move(name);
  return p;
}

rec::PendingRequest pending(std::string id) {
  rec::PendingRequest p;
  p.id = std::move(id);
  p.address = "10.0.0.7:50000";
  p.machine_name = "beta";
  p.code = "123 456";
  p.key = "ab12";
  p.encryption = "TLS 1.3";
  return p;
}

rec::ShortcutInfo shortcut(std::uint16_t key, std::vector<std::string> modifiers) {
  return rec::ShortcutInfo{key, std::move(modifiers), ""};
}

using Events = std::vector<IpcEvent>;

INSTANTIATE_TEST_SUITE_P(
    Settings, HandlerArmTest,
    ::testing::Values(
        ArmCase{"CopyLimitZeroRefused",
                {},
                req::SetCopyLimit{0},
                error("The largest copy has to be at least 1 MB"),
                [](auto& s, auto&, auto&, auto& e) {
                  EXPECT_EQ(s.settings.copy_limit_mb, 4096u);
                  EXPECT_TRUE(e.empty());
                }},
        ArmCase{"CopyLimitOneAccepted",
                {},
                req::SetCopyLimit{1},
                ok("Copies of files up to 1 MB are shared"),
                [](auto&, auto& saved, auto& status, auto&) {
                  EXPECT_EQ(saved.copy_limit_mb, 1u);
                  EXPECT_EQ(status.copy_limit_mb, 1u);
                }},
        ArmCase{"AutoAcceptOn",
                {},
                req::SetAutoAccept{true},
                ok("Auto-accept enabled (connections will not require manual approval)"),
                [](auto& s, auto& saved, auto& status, auto&) {
                  EXPECT_TRUE(s.auto_accept);
                  EXPECT_TRUE(saved.auto_accept);
                  EXPECT_TRUE(status.auto_accept_connections);
                }},
        ArmCase{"AutoAcceptOff", [](DaemonState& s) { s.auto_accept = true; },
                req::SetAutoAccept{false},
                ok("Auto-accept disabled (connections will require manual approval)"),
                [](auto& s, auto&, auto&, auto&) { EXPECT_FALSE(s.auto_accept); }},
        ArmCase{"ClipboardSharingOff",
                {},
                req::SetClipboardSharing{false},
                ok("Clipboard sharing off"),
                [](auto&, auto& saved, auto& status, auto&) {
                  EXPECT_FALSE(saved.share_clipboard);
                  EXPECT_FALSE(status.share_clipboard);
                }},
        ArmCase{"FileSharingOn", {}, req::SetFileSharing{true}, ok("File sharing on"), {}},
        ArmCase{"ImagesAsFilesOff",
                {},
                req::SetImageFiles{false},
                ok("Images as files off"),
                [](auto&, auto& saved, auto&, auto&) { EXPECT_FALSE(saved.image_files); }},
        ArmCase{"KeepNetworkAwakeOn",
                {},
                req::SetKeepNetworkAwake{true},
                ok("Keeping the network awake on"),
                [](auto&, auto& saved, auto&, auto&) { EXPECT_TRUE(saved.keep_network_awake); }},
        ArmCase{"InputOff",
                {},
                req::SetInputEnabled{false},
                ok("Input disabled - cursor won't transition through portals"),
                [](auto& s, auto&, auto& status, auto& e) {
                  EXPECT_FALSE(s.input_enabled);
                  EXPECT_FALSE(status.input_enabled);
                  EXPECT_EQ(e, (Events{ev::InputEnabledChanged{false}}));
                }},
        ArmCase{"ExitWithParent", {}, req::SetExitWithParent{true}, ok(std::nullopt), {}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Approval, HandlerArmTest,
    ::testing::Values(ArmCase{"AcceptUnknownRequest",
                              {},
                              req::AcceptConnection{"machine-9"},
                              error("Request not found"),
                              [](auto& s, auto&, auto&, auto& e) {
                                EXPECT_TRUE(s.connected_peers.empty());
                                EXPECT_TRUE(e.empty());
                              }},
                      ArmCase{"RejectUnknownRequest",
                              {},
                              req::RejectConnection{"machine-9"},
                              ok("Connection rejected"),
                              {}},
                      ArmCase{"RejectOfAConnectedMachineKeepsItsTrust",
                              [](DaemonState& s) {
                                s.pending_requests.push_back(pending("machine-7"));
                                s.connected_peers.push_back(peer("machine-7", "beta"));
                                s.machine_names["machine-7"] = 7;
                                s.settings.trusted_clients["machine-7"] = "ab12";
                              },
                              req::RejectConnection{"machine-7"}, ok("Connection rejected"),
                              [](auto& s, auto&, auto&, auto&) {
                                EXPECT_TRUE(s.pending_requests.empty());
                                EXPECT_EQ(s.machine_names.count("machine-7"), 1u);
                                EXPECT_EQ(s.settings.trusted_clients.count("machine-7"), 1u);
                              }},
                      ArmCase{"RejectOfAWaitingMachineForgetsIt",
                              [](DaemonState& s) {
                                s.pending_requests.push_back(pending("machine-7"));
                                s.machine_names["machine-7"] = 7;
                                s.settings.trusted_clients["machine-7"] = "ab12";
                              },
                              req::RejectConnection{"machine-7"}, ok("Connection rejected"),
                              [](auto& s, auto& saved, auto&, auto&) {
                                EXPECT_EQ(s.machine_names.count("machine-7"), 0u);
                                EXPECT_EQ(saved.trusted_clients.count("machine-7"), 0u);
                              }},
                      ArmCase{"TrustKeyWhileIdleForgetsThePin",
                              [](DaemonState& s) {
                                s.settings.known_servers["desk"] = "old";
                                s.server_key_changed = "desk";
                              },
                              req::TrustServerKey{"desk"}, ok(std::nullopt),
                              [](auto& s, auto& saved, auto& status, auto&) {
                                EXPECT_EQ(saved.known_servers.count("desk"), 0u);
                                EXPECT_FALSE(s.server_key_changed);
                                EXPECT_FALSE(status.server_key_changed);
                                ASSERT_FALSE(s.log.empty());
                                EXPECT_EQ(
                                    s.log.back().message,
                                    "The new key of desk is trusted from its next connection");
                                EXPECT_EQ(s.log.back().level, "warn");
                              }},
                      ArmCase{"TrustKeyPinsTheKeyTheWarningShowed",
                              [](DaemonState& s) {
                                s.settings.known_servers["desk"] = "old";
                                s.server_key_changed = "desk";
                                s.server_key_presented = "new";
                              },
                              req::TrustServerKey{"desk"}, ok(std::nullopt),
                              [](auto&, auto& saved, auto&, auto&) {
                                EXPECT_EQ(saved.known_servers.at("desk"), "new");
                              }}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Diagnostics, HandlerArmTest,
    ::testing::Values(
        ArmCase{"FinderExtension",
                {},
                req::GetFinderExtension{},
                res::FinderExtension{rec::FinderExtension{false, false, std::nullopt}},
                {}},
        ArmCase{"StartDiscovery", {}, req::StartDiscovery{}, ok("Discovery active"), {}},
        ArmCase{"StopDiscovery", {}, req::StopDiscovery{}, ok("Discovery stopped"), {}},
        ArmCase{"RunningApps",
                {},
                req::GetRunningApps{},
                res::Apps{{{"word.exe", "Word"}, {"paint.exe", "Paint"}}},
                {}},
        ArmCase{"NoPointerApps",
                [](DaemonState& s) {
                  s.settings.keep_pointer_apps = {{"a.exe", "A"}};
                },
                req::SetPointerApps{{}}, ok(std::nullopt),
                [](auto&, auto& saved, auto& status, auto&) {
                  EXPECT_TRUE(saved.keep_pointer_apps.empty());
                  EXPECT_TRUE(status.pointer_apps.empty());
                }},
        ArmCase{"UnknownModifier",
                {},
                req::SetShortcuts{shortcut(0x29, {"super"}), shortcut(0x29, {"ctrl", "shift"})},
                error("Unknown modifier super"),
                [](auto& s, auto&, auto&, auto&) {
                  EXPECT_EQ(s.settings.shortcuts, settings::kDefaultShortcuts);
                }},
        ArmCase{
            "EqualShortcuts",
            {},
            req::SetShortcuts{shortcut(0x29, {"ctrl", "alt"}), shortcut(0x29, {"alt", "ctrl"})},
            error("Bringing keyboard and mouse back and keeping them need different shortcuts."),
            {}},
        ArmCase{
            "NewShortcuts",
            {},
            req::SetShortcuts{shortcut(0x68, {}), shortcut(0x29, {"ctrl", "meta"})},
            ok(std::nullopt),
            [](auto& s, auto& saved, auto&, auto&) {
              const settings::Shortcuts expected{Shortcut{0x68, 0}, Shortcut{0x29, kCtrl | kMeta}};
              EXPECT_EQ(saved.shortcuts, expected);
              EXPECT_EQ(s.shortcuts.borrow(), expected);
            }}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    IdleRoles, HandlerArmTest,
    ::testing::Values(
        ArmCase{"ResumeWithNothingSaved",
                {},
                req::Resume{},
                error("There is no role to take up again; choose one in the window"),
                {}},
        ArmCase{"StopWhileIdle", {}, req::Stop{}, ok("Neither a server nor a client"), {}},
        ArmCase{"StopServerWhileIdle",
                [](DaemonState& s) {
                  s.settings.role = settings::RoleServer{24900};
                  s.settings.last_role = settings::RoleServer{24900};
                },
                req::StopServer{}, ok("Server stopped (idle mode)"),
                [](auto&, auto& saved, auto& status, auto&) {
                  EXPECT_EQ(saved.role, settings::Role{settings::RoleIdle{}});
                  EXPECT_EQ(saved.last_role, settings::Role{settings::RoleServer{24900}});
                  EXPECT_TRUE(status.is_idle);
                }},
        ArmCase{"DisconnectAClient",
                [](DaemonState& s) {
                  s.connected_peers.push_back(peer("machine-7", "beta"));
                  s.settings.trusted_clients["machine-7"] = "ab12";
                },
                req::Disconnect{"machine-7"}, ok("Disconnected peer machine-7"),
                [](auto& s, auto& saved, auto&, auto& e) {
                  EXPECT_TRUE(s.connected_peers.empty());
                  EXPECT_EQ(saved.trusted_clients.count("machine-7"), 0u);
                  EXPECT_EQ(e.front(), IpcEvent{ev::PeerDisconnected{"machine-7"}});
                }},
        ArmCase{"ConnectWithoutAnAddress",
                {},
                req::Connect{"  "},
                error("Enter the server's name or address."),
                {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(HandlerFixture, AcceptingAddsThePeerOnceAndTrustsItsKey) {
  with_state([](DaemonState& s) {
    s.pending_requests.push_back(pending("machine-7"));
    s.connected_peers.push_back(peer("machine-7", "old name"));
  });
  events();
  EXPECT_EQ(handle(req::AcceptConnection{"machine-7"}), ok("Connection accepted"));
  const rec::ConnectedPeer expected{"machine-7", "beta",    "10.0.0.7:50000", {},
                                    true,        "123 456", "TLS 1.3",        true};
  EXPECT_EQ(change_events(), (Events{ev::PeerConnected{expected}}));
  EXPECT_EQ(saved_settings().trusted_clients.at("machine-7"), "ab12");
  EXPECT_EQ(snapshot().connected_peers, std::vector<rec::ConnectedPeer>{expected});
  EXPECT_TRUE(snapshot().pending_requests.empty());
}

TEST_F(HandlerFixture, TogglingTwiceGivesOppositeStatusesAndTwoEvents) {
  events();
  auto first = handle(req::ToggleInputEnabled{});
  auto second = handle(req::ToggleInputEnabled{});
  ASSERT_TRUE(std::holds_alternative<res::Status>(first));
  ASSERT_TRUE(std::holds_alternative<res::Status>(second));
  EXPECT_FALSE(std::get<res::Status>(first).record.input_enabled);
  EXPECT_TRUE(std::get<res::Status>(second).record.input_enabled);
  EXPECT_EQ(snapshot(), std::get<res::Status>(second).record);
  EXPECT_EQ(change_events(),
            (Events{ev::InputEnabledChanged{false}, ev::InputEnabledChanged{true}}));
  EXPECT_TRUE(log_.has("info UI toggled input forwarding to: false"));
}

TEST_F(HandlerFixture, ClearedLogsAreEmptyUntilTheNextEntry) {
  handle(req::SetCopyLimit{0});
  handle(req::TrustServerKey{"desk"});  // writes a ring entry
  EXPECT_EQ(handle(req::ClearLogs{}), ok("Logs cleared"));
  EXPECT_EQ(handle(req::GetLogs{}), msg::IpcResponse{res::Logs{}});
  handle(req::TrustServerKey{"desk"});
  auto logs = handle(req::GetLogs{});
  ASSERT_TRUE(std::holds_alternative<res::Logs>(logs));
  EXPECT_EQ(std::get<res::Logs>(logs).entries.size(), 1u);
}

TEST_F(HandlerFixture, AFailingApplicationListIsAnError) {
  context_.list_apps = []() -> std::vector<core::platform::AppInfo> {
    throw std::runtime_error("the window list is gone");
  };
  EXPECT_EQ(handle(req::GetRunningApps{}),
            error("Could not list the applications: the window list is gone"));
}

TEST_F(HandlerFixture, ShutdownRaisesTheEventAndEndsTheProcessLater) {
  events();
  EXPECT_EQ(handle(req::Shutdown{}), ok("Shutting down"));
  EXPECT_EQ(change_events(), (Events{ev::Shutdown{}}));
  EXPECT_EQ(shutdowns_, 1);
}

TEST_F(HandlerFixture, StartServerOnATakenPortIsRefused) {
  asio::ip::tcp::acceptor holder(io_, {asio::ip::address_v4::any(), 0});
  const auto port = holder.local_endpoint().port();
  EXPECT_EQ(
      handle(req::StartServer{port}),
      error("Couldn't start the server: another program uses port " + std::to_string(port) + "."));
  EXPECT_TRUE(snapshot().is_idle || !snapshot().is_server);
}

// The topology editor's requests against the two detected displays.
TEST_F(HandlerFixture, MovingAnUnknownMachineIsRefusedWithoutAnEvent) {
  events();
  EXPECT_EQ(handle(req::MoveMachine{"machine-404", 10, 0}), error("Machine not found"));
  EXPECT_TRUE(change_events().empty());
}

TEST_F(HandlerFixture, LoadingWithoutASavedLayoutIsRefused) {
  EXPECT_EQ(handle(req::LoadTopology{}), error("Failed to load: No saved topology found"));
}

TEST_F(HandlerFixture, AnEditPublishesTheLayoutOnceAndSavesIt) {
  events();
  auto moved = handle(req::MoveMachine{"local", 0, 100});
  ASSERT_TRUE(std::holds_alternative<res::Topology>(moved));
  const auto& layout = std::get<res::Topology>(moved).record;
  EXPECT_EQ(change_events(), (Events{ev::TopologyUpdated{layout}}));
  EXPECT_TRUE(std::filesystem::exists(config_.path() / "velkaro" / "topology.json"));
  EXPECT_EQ(handle(req::GetTopology{}), msg::IpcResponse{res::Topology{layout}});
  EXPECT_EQ(handle(req::SaveTopology{}), ok("Topology saved"));
  EXPECT_TRUE(change_events().empty());
}

TEST_F(HandlerFixture, RefreshingCountsTheLocalDisplays) {
  auto refreshed = handle(req::RefreshMonitors{});
  ASSERT_TRUE(std::holds_alternative<res::Topology>(refreshed));
  auto logs = std::get<res::Logs>(handle(req::GetLogs{})).entries;
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back().message, "Refreshed local monitors from daemon: 2 monitors");
}

TEST_F(HandlerFixture, UpdatingTheTopologyAsAClientSavesNothing) {
  with_state([](DaemonState& s) { s.settings.role = settings::RoleClient{"desk:24900"}; });
  auto layout = std::get<res::Topology>(handle(req::GetTopology{})).record;
  events();
  EXPECT_EQ(handle(req::UpdateTopology{layout}), ok("Topology updated"));
  EXPECT_EQ(change_events(), (Events{ev::TopologyUpdated{layout}}));
  EXPECT_FALSE(std::filesystem::exists(config_.path() / "velkaro" / "topology.json"));
}

}  // namespace
}  // namespace velkaro::daemon::control
