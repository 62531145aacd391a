// The records the web page receives and reads, to the byte.

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "ipc/json/text_reader.hpp"
#include "ipc/messages/ipc_message.hpp"
#include "ui/control/desktop_requests.hpp"
#include "ui/control/frontend_topology.hpp"
#include "ui/control/page_arguments.hpp"
#include "ui/control/page_records.hpp"

namespace velkaro::ui {
namespace {

namespace records = ipc::records;
namespace msg = ipc::messages;

ipc::json::Value parsed(std::string_view text) {
  auto value = ipc::json::parse_json(text);
  if (!value) throw std::runtime_error(value.error().text());
  return std::move(*value);
}

TEST(FrontendTopologyTest, WritesThePagesOrderAbsentOnlyWhenTrueAndNullForAnUnknownScale) {
  records::TopologyData data;
  data.machines.push_back(records::TopologyMachine{
      .id = "local",
      .name = "Desk",
      .is_local = true,
      .status = "connected",
      .input_enabled = std::nullopt,
      .monitors = {records::TopologyMonitor{.id = "local-mon-1",
                                            .name = "Left",
                                            .machine_id = "local",
                                            .x = -1920,
                                            .y = 0,
                                            .width = 1920,
                                            .height = 1080,
                                            .scale = 1.5,
                                            .is_primary = true,
                                            .platform_id = "DP-1",
                                            .absent = false},
                   records::TopologyMonitor{.id = "local-mon-2",
                                            .name = "Gone",
                                            .machine_id = "local",
                                            .x = 0,
                                            .y = 0,
                                            .width = 800,
                                            .height = 600,
                                            .scale = std::numeric_limits<double>::quiet_NaN(),
                                            .is_primary = false,
                                            .platform_id = std::nullopt,
                                            .absent = true}}});
  data.machines.push_back(records::TopologyMachine{.id = "machine-2",
                                                   .name = "Laptop",
                                                   .is_local = false,
                                                   .status = "disconnected",
                                                   .input_enabled = false,
                                                   .monitors = {}});
  data.connections.push_back({"local-mon-1", "right", "local-mon-2", "left"});
  EXPECT_EQ(
      topology_result_json(topology_for_frontend(std::move(data))),
      R"({"machines":[{"id":"local","name":"Desk","status":"connected","isLocal":true,"inputEnabled":null,"monitors":[)"
      R"({"id":"local-mon-1","machineId":"local","name":"Left","width":1920,"height":1080,"x":-1920,"y":0,"scale":1.5},)"
      R"({"id":"local-mon-2","machineId":"local","name":"Gone","width":800,"height":600,"x":0,"y":0,"scale":null,"absent":true}]},)"
      R"({"id":"machine-2","name":"Laptop","status":"disconnected","isLocal":false,"inputEnabled":false,"monitors":[]}],)"
      R"("connections":[{"fromMonitor":"local-mon-1","fromEdge":"right","toMonitor":"local-mon-2","toEdge":"left"}]})");
}

TEST(PageRecordsTest, TheModeViewAndTheSummaryKeepOnlyTheirMembers) {
  records::DaemonStatus status;
  status.is_server = true;
  status.copy_limit_mb = 16384;
  status.input_enabled = true;
  status.machine_name = "not in the view";
  EXPECT_EQ(
      daemon_mode_json(daemon_mode_view(status)),
      R"({"isServer":true,"isIdle":false,"autoAcceptConnections":false,"shareClipboard":false,)"
      R"("shareFiles":false,"imageFiles":false,"copyLimitMb":16384,"keepNetworkAwake":false,)"
      R"("inputEnabled":true,"pointerApps":[],"shortcuts":null})");
  records::PendingRequest request{.id = "peer-1",
                                  .address = "10.0.0.2:5000",
                                  .machine_name = "B",
                                  .timestamp = 17,
                                  .monitors = {},
                                  .code = "123 456",
                                  .legacy_code = false,
                                  .key = "k",
                                  .encryption = "e"};
  EXPECT_EQ(pending_request_summaries_json({pending_request_summary(request)}),
            R"([{"id":"peer-1","address":"10.0.0.2:5000","machineName":"B","timestamp":17}])");
  EXPECT_EQ(input_position_json(input_position_payload({"machine-2", -5, 7})),
            R"({"machineId":"machine-2","x":-5,"y":7})");
  EXPECT_EQ(finder_extension_json({false, false, std::nullopt}),
            R"({"available":false,"enabled":false,"error":null})");
  EXPECT_EQ(shortcuts_json(std::nullopt), "null");
}

TEST(PageRecordsTest, TheStatusIsTheControlRecordWithoutItsTags) {
  records::DaemonStatus status;
  status.machine_name = "N";
  status.listening_port = 24900;
  std::string tagged;
  ipc::json::Writer w(tagged);
  records::write_daemon_status(w, "response", "status", status);
  const std::string prefix = R"({"kind":"response","type":"status",)";
  ASSERT_EQ(tagged.substr(0, prefix.size()), prefix);
  EXPECT_EQ(daemon_status_json(status), "{" + tagged.substr(prefix.size()));
}

TEST(PageArgumentsTest, ReadsShortcutsAsTheCommandArgumentsGiveThem) {
  struct Case {
    const char* name;
    const char* json;
    std::string expected;  // the record as written, or the error text
  };
  const std::vector<Case> cases = {
      {"ObjectWithoutLabel", R"({"modifiers":["ctrl"],"key":13,"extra":1})",
       R"({"key":13,"modifiers":["ctrl"],"label":""})"},
      {"TwoElements", R"([13,["ctrl"]])", R"({"key":13,"modifiers":["ctrl"],"label":""})"},
      {"ThreeElements", R"([13,["ctrl"],"L"])", R"({"key":13,"modifiers":["ctrl"],"label":"L"})"},
      {"OneElement", R"([13])", "invalid length 1, expected struct ShortcutInfo with 3 elements"},
      {"FourElements", R"([13,["ctrl"],"",4])",
       "invalid length 4, expected fewer elements in array"},
      {"KeyTooLarge", R"({"key":70000,"modifiers":[]})", "<error>"},
      {"KeyNotWhole", R"({"key":1.5,"modifiers":[]})", "<error>"},
      {"MissingKey", R"({"modifiers":[]})", "missing field `key`"},
      {"MissingModifiers", R"({"key":1})", "missing field `modifiers`"},
      {"DuplicateLabel", R"({"key":1,"modifiers":[],"label":"a","label":"b"})",
       "duplicate field `label`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = shortcut_info_from_json(parsed(c.json));
    if (read) {
      std::string out;
      ipc::json::Writer w(out);
      ipc::json::write_record(w, *read);
      EXPECT_EQ(out, c.expected);
    } else if (c.expected == "<error>") {
      EXPECT_FALSE(read.error().text().empty());
    } else {
      EXPECT_EQ(read.error().text(), c.expected);
    }
  }
}

TEST(PageArgumentsTest, ReadsApplicationListsWholeOrNotAtAll) {
  auto apps = app_infos_from_json(parsed(R"([{"id":"a","name":"A","path":"/x"},["b","B"]])"));
  ASSERT_TRUE(apps) << apps.error().text();
  EXPECT_EQ(app_infos_json(*apps), R"([{"id":"a","name":"A"},{"id":"b","name":"B"}])");
  auto missing = app_infos_from_json(parsed(R"([{"id":"a","name":"A"},{"id":"b"}])"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "missing field `name`");
  EXPECT_EQ(app_info_from_json(parsed(R"({"id":"a","id":"b","name":"A"})")).error().text(),
            "duplicate field `id`");
  EXPECT_FALSE(app_infos_from_json(parsed(R"({"id":"a"})")));
}

TEST(DesktopRequestsTest, SendsEveryRequestButTheFourTheDaemonAloneUses) {
  std::vector<std::string> not_sent;
  for (auto tag : msg::kIpcRequestTags) {
    if (!is_desktop_request_tag(tag)) not_sent.emplace_back(tag);
  }
  EXPECT_EQ(not_sent, (std::vector<std::string>{"setInputEnabled", "stopDiscovery", "ping",
                                                "updateTopology"}));
  EXPECT_TRUE(is_desktop_request(msg::request::SetExitWithParent{true}));
  EXPECT_FALSE(is_desktop_request(msg::request::Ping{}));
  EXPECT_FALSE(is_desktop_request_tag("noSuchRequest"));
}

}  // namespace
}  // namespace velkaro::ui
