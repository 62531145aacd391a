#include "daemon/status.hpp"

#include <gtest/gtest.h>

#include "ipc/json/writer.hpp"

namespace velkaro::daemon {
namespace {

TEST(StatusTest, AKnownStateGivesTheExpectedStatusLine) {
  DaemonState state;
  state.machine_name = "alpha";
  state.is_server = true;
  state.is_idle = false;
  state.listening_port = 24900;
  state.input_enabled = false;
  state.topology.active_machine = 3;
  state.settings.last_role = settings::RoleServer{24900};
  state.settings.auto_accept = true;  // the state's flag is what counts
  state.settings.keep_pointer_apps = {{"/bin/x", "X"}};
  state.ui_topology.emplace();
  state.ui_topology->machines.push_back(ipc::records::TopologyMachine{
      "local",
      "alpha",
      true,
      "online",
      std::nullopt,
      {ipc::records::TopologyMonitor{"m1", "One", "local", -10, 0, 1920, 1080, 1.5, true,
                                     std::string("p"), true}}});
  auto status = build_daemon_status(state);
  std::string line;
  ipc::json::Writer w(line);
  ipc::records::write_daemon_status(w, "response", "status", status);
  EXPECT_EQ(
      line,
      R"({"kind":"response","type":"status","isRunning":true,"version":"0.9.6","isServer":true,)"
      R"("isIdle":false,"resumableRole":"server","machineName":"alpha","listeningPort":24900,)"
      R"("autoAcceptConnections":false,"shareClipboard":true,"shareFiles":true,)"
      R"("imageFiles":true,"copyLimitMb":4096,"keepNetworkAwake":false,"inputEnabled":false,)"
      R"("inputTransferred":true,"connectedServer":null,"connectedPeers":[],"pairingCode":null,)"
      R"("legacyPairingCode":false,"awaitingApproval":false,"serverKeyChanged":null,)"
      R"("pendingRequests":[],"discoveredServers":[],"localMonitors":[{"id":"m1","name":"One",)"
      R"("x":-10,"y":0,"width":1920,"height":1080,"scale":1.5}],"pointerApps":[{"id":"/bin/x",)"
      R"("name":"X"}],"shortcuts":{"back":{"key":41,"modifiers":["ctrl","alt"],)"
      R"("label":"Ctrl+Alt+Esc"},"keep":{"key":41,"modifiers":["ctrl","alt","shift"],)"
      R"("label":"Ctrl+Alt+Shift+Esc"}}})");
}

TEST(StatusTest, AsAClientInputIsTransferredOnlyWhenEnabledAndHere) {
  DaemonState state;
  state.input_here = true;
  state.input_enabled = false;
  EXPECT_FALSE(build_daemon_status(state).input_transferred);
  state.input_enabled = true;
  EXPECT_TRUE(build_daemon_status(state).input_transferred);
  EXPECT_FALSE(build_daemon_status(state).resumable_role.has_value());
}

}  // namespace
}  // namespace velkaro::daemon
