#include <gtest/gtest.h>

#include <string>

#include "ipc/json/record.hpp"
#include "ipc/json/text_reader.hpp"
#include "ipc/records/app_records.hpp"
#include "ipc/records/daemon_status.hpp"
#include "ipc/records/log_entry.hpp"
#include "ipc/records/peer_records.hpp"
#include "ipc/records/shortcut_records.hpp"
#include "ipc/records/topology_records.hpp"

namespace velkaro::ipc::records {
namespace {

// Reads `text` as record R through the value tree and writes it back:
// "OK <compact>" or "ERR <error>".
template <typename R>
std::string round_trip(std::string_view text) {
  auto tree = json::parse_json(text);
  if (!tree) return "ERR " + tree.error().text();
  auto record = json::read_record<R>(*tree);
  if (!record) return "ERR " + record.error().text();
  std::string out;
  json::Writer w(out);
  json::write_record(w, *record);
  return "OK " + out;
}

struct RecordCase {
  std::string name;
  std::string (*read)(std::string_view);
  std::string input;
  std::string expected;
};

class RecordReadTest : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordReadTest, ReadsByTheFieldTable) {
  EXPECT_EQ(GetParam().read(GetParam().input), GetParam().expected);
}

const std::string kMonitor =
    R"({"id":"m","name":"n","x":0,"y":0,"width":1,"height":2,"scale":1.0})";

INSTANTIATE_TEST_SUITE_P(
    AppAndExtension, RecordReadTest,
    testing::Values(
        RecordCase{"AppAnyOrder", round_trip<AppInfo>, R"({"name":"Editor","id":"E1"})",
                   R"(OK {"id":"E1","name":"Editor"})"},
        RecordCase{"AppMissingName", round_trip<AppInfo>, R"({"id":"a"})",
                   "ERR missing field `name`"},
        RecordCase{"AppEmpty", round_trip<AppInfo>, "{}", "ERR missing field `id`"},
        RecordCase{"AppNullName", round_trip<AppInfo>, R"({"id":"a","name":null})",
                   "ERR invalid type: null, expected a string"},
        RecordCase{"AppUnknownSkipped", round_trip<AppInfo>,
                   R"({"id":"a","x":{"y":[1,{}]},"name":"b","x":3})",
                   R"(OK {"id":"a","name":"b"})"},
        RecordCase{"AppDuplicate", round_trip<AppInfo>, R"({"id":"a","id":"a","name":"c"})",
                   "ERR duplicate field `id`"},
        RecordCase{"AppCaseMatters", round_trip<AppInfo>, R"({"Id":"a","name":"c"})",
                   "ERR missing field `id`"},
        RecordCase{"AppArray", round_trip<AppInfo>, R"(["a","b"])", R"(OK {"id":"a","name":"b"})"},
        RecordCase{"AppArrayShort", round_trip<AppInfo>, R"(["a"])",
                   "ERR invalid length 1, expected struct AppInfo with 2 elements"},
        RecordCase{"AppArrayLong", round_trip<AppInfo>, R"(["a","b","c"])",
                   "ERR invalid length 3, expected 2 elements in sequence"},
        RecordCase{"AppNotAnObject", round_trip<AppInfo>, "7",
                   "ERR invalid type: integer `7`, expected struct AppInfo"},
        RecordCase{"FinderMinimal", round_trip<FinderExtension>,
                   R"({"available":false,"enabled":false})",
                   R"(OK {"available":false,"enabled":false,"error":null})"},
        RecordCase{"FinderErrorNotText", round_trip<FinderExtension>,
                   R"({"available":false,"enabled":false,"error":0})",
                   "ERR invalid type: integer `0`, expected a string"},
        RecordCase{"FinderDuplicateNull", round_trip<FinderExtension>,
                   R"({"available":false,"enabled":false,"error":null,"error":"x"})",
                   "ERR duplicate field `error`"},
        RecordCase{"FinderArrayNeedsOptional", round_trip<FinderExtension>, "[false,false]",
                   "ERR invalid length 2, expected struct FinderExtension with 3 elements"},
        RecordCase{"FinderArrayWithNull", round_trip<FinderExtension>, "[false,true,null]",
                   R"(OK {"available":false,"enabled":true,"error":null})"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Peers, RecordReadTest,
    testing::Values(
        RecordCase{"MonitorDefaults", round_trip<MonitorInfo>,
                   R"({"id":"m","name":"n","width":1,"height":2})",
                   R"(OK {"id":"m","name":"n","x":0,"y":0,"width":1,"height":2,"scale":1.0})"},
        RecordCase{
            "MonitorIntegerScale", round_trip<MonitorInfo>,
            R"({"id":"m","name":"n","width":1,"height":2,"scale":2,"x":-2147483648})",
            R"(OK {"id":"m","name":"n","x":-2147483648,"y":0,"width":1,"height":2,"scale":2.0})"},
        RecordCase{"MonitorWidthFloat", round_trip<MonitorInfo>,
                   R"({"id":"m","name":"n","width":1920.0,"height":2})",
                   "ERR invalid type: floating point `1920.0`, expected u32"},
        RecordCase{"MonitorXTooLarge", round_trip<MonitorInfo>,
                   R"({"id":"m","name":"n","x":2147483648,"width":1,"height":2})",
                   "ERR invalid value: integer `2147483648`, expected i32"},
        RecordCase{"MonitorWidthTooLarge", round_trip<MonitorInfo>,
                   R"({"id":"m","name":"n","width":4294967296,"height":2})",
                   "ERR invalid value: integer `4294967296`, expected u32"},
        RecordCase{"MonitorNullScale", round_trip<MonitorInfo>,
                   R"({"id":"m","name":"n","width":1,"height":2,"scale":null})",
                   "ERR invalid type: null, expected f64"},
        RecordCase{"MonitorMissingWidth", round_trip<MonitorInfo>, R"({"id":"m","name":"n"})",
                   "ERR missing field `width`"},
        RecordCase{"MonitorArraySix", round_trip<MonitorInfo>, R"(["m","n",1,2,3,4])",
                   R"(OK {"id":"m","name":"n","x":1,"y":2,"width":3,"height":4,"scale":1.0})"},
        RecordCase{"MonitorArrayFour", round_trip<MonitorInfo>, R"(["m","n",3,4])",
                   "ERR invalid length 4, expected struct MonitorInfo with 7 elements"},
        RecordCase{
            "PeerDefaults", round_trip<ConnectedPeer>,
            R"({"id":"p","name":"n","address":"a","monitors":[],"inputEnabled":true})",
            R"(OK {"id":"p","name":"n","address":"a","monitors":[],"inputEnabled":true,"code":"","encryption":"","paired":false})"},
        RecordCase{
            "PeerNullCode", round_trip<ConnectedPeer>,
            R"({"id":"p","name":"n","address":"a","monitors":[],"inputEnabled":true,"code":null})",
            "ERR invalid type: null, expected a string"},
        RecordCase{
            "PeerBadMonitor", round_trip<ConnectedPeer>,
            R"({"id":"p","name":"n","address":"a","monitors":[{"id":"m"}],"inputEnabled":true})",
            "ERR missing field `name`"},
        RecordCase{"PeerMissingFirstOfSeveral", round_trip<ConnectedPeer>, R"({"monitors":[]})",
                   "ERR missing field `id`"},
        RecordCase{"PendingMissingTimestamp", round_trip<PendingRequest>,
                   R"({"id":"r","address":"a","machineName":"m","monitors":[]})",
                   "ERR missing field `timestamp`"},
        RecordCase{
            "PendingDefaults", round_trip<PendingRequest>,
            R"({"id":"r","address":"a","machineName":"m","monitors":[],"timestamp":18446744073709551615})",
            R"(OK {"id":"r","address":"a","machineName":"m","timestamp":18446744073709551615,"monitors":[],"code":"","legacyCode":false,"key":"","encryption":""})"},
        RecordCase{"PendingNegativeTimestamp", round_trip<PendingRequest>,
                   R"({"id":"r","address":"a","machineName":"m","monitors":[],"timestamp":-1})",
                   "ERR invalid value: integer `-1`, expected u64"},
        RecordCase{"ServerPortTooLarge", round_trip<DiscoveredServer>,
                   R"({"id":"s","name":"n","address":"a","port":65536})",
                   "ERR invalid value: integer `65536`, expected u16"},
        RecordCase{"ServerArrayOfThree", round_trip<DiscoveredServer>, R"(["s","n","a"])",
                   "ERR invalid length 3, expected struct DiscoveredServer with 4 elements"},
        RecordCase{"ServerArrayOfFour", round_trip<DiscoveredServer>, R"(["s","n","a",0])",
                   R"(OK {"id":"s","name":"n","address":"a","port":0})"},
        RecordCase{
            "LogEntryAnyOrder", round_trip<DaemonLogEntry>,
            R"({"message":"m","source":"Network","level":"debug","timestampMs":0,"id":"x"})",
            R"(OK {"id":"x","timestampMs":0,"level":"debug","source":"Network","message":"m"})"},
        RecordCase{"LogEntryFloatTime", round_trip<DaemonLogEntry>,
                   R"({"id":"x","timestampMs":2.0,"level":"l","source":"s","message":"m"})",
                   "ERR invalid type: floating point `2.0`, expected u64"},
        RecordCase{"LogEntryNoMessage", round_trip<DaemonLogEntry>,
                   R"({"id":"x","timestampMs":2,"level":"l","source":"s"})",
                   "ERR missing field `message`"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Shortcuts, RecordReadTest,
    testing::Values(
        RecordCase{"DefaultLabel", round_trip<ShortcutInfo>,
                   R"({"key":41,"modifiers":["ctrl","alt"]})",
                   R"(OK {"key":41,"modifiers":["ctrl","alt"],"label":""})"},
        RecordCase{"NullLabel", round_trip<ShortcutInfo>,
                   R"({"key":41,"modifiers":[],"label":null})",
                   "ERR invalid type: null, expected a string"},
        RecordCase{"KeyTooLarge", round_trip<ShortcutInfo>, R"({"key":65536,"modifiers":[]})",
                   "ERR invalid value: integer `65536`, expected u16"},
        RecordCase{"KeyFloat", round_trip<ShortcutInfo>, R"({"key":41.0,"modifiers":[]})",
                   "ERR invalid type: floating point `41.0`, expected u16"},
        RecordCase{"ModifierNotText", round_trip<ShortcutInfo>,
                   R"({"key":41,"modifiers":["ctrl",3]})",
                   "ERR invalid type: integer `3`, expected a string"},
        RecordCase{"ModifiersNull", round_trip<ShortcutInfo>, R"({"key":41,"modifiers":null})",
                   "ERR invalid type: null, expected a sequence"},
        RecordCase{"DuplicateKey", round_trip<ShortcutInfo>,
                   R"({"key":41,"key":42,"modifiers":[]})", "ERR duplicate field `key`"},
        RecordCase{"ArrayOfTwo", round_trip<ShortcutInfo>, R"([41,["ctrl"]])",
                   R"(OK {"key":41,"modifiers":["ctrl"],"label":""})"},
        RecordCase{"ArrayOfOne", round_trip<ShortcutInfo>, "[41]",
                   "ERR invalid length 1, expected struct ShortcutInfo with 3 elements"},
        RecordCase{"ArrayOfFour", round_trip<ShortcutInfo>, R"([41,["ctrl"],"Lbl",0])",
                   "ERR invalid length 4, expected 3 elements in sequence"},
        RecordCase{"PairMissingKeep", round_trip<ShortcutsInfo>,
                   R"({"back":{"key":41,"modifiers":[]}})", "ERR missing field `keep`"},
        RecordCase{"PairNumber", round_trip<ShortcutsInfo>, "5",
                   "ERR invalid type: integer `5`, expected struct ShortcutsInfo"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Topology, RecordReadTest,
    testing::Values(
        RecordCase{
            "MonitorRequiredOnly", round_trip<TopologyMonitor>,
            R"({"id":"a","name":"b","machineId":"c","x":1,"y":2,"width":3,"height":4,"scale":1,"platformId":null,"absent":false})",
            R"(OK {"id":"a","name":"b","machineId":"c","x":1,"y":2,"width":3,"height":4,"scale":1.0,"isPrimary":false})"},
        RecordCase{
            "MonitorPlatformAndAbsent", round_trip<TopologyMonitor>,
            R"({"absent":true,"platformId":"p","id":"a","name":"b","machineId":"c","x":1,"y":2,"width":3,"height":4,"scale":1.5})",
            R"(OK {"id":"a","name":"b","machineId":"c","x":1,"y":2,"width":3,"height":4,"scale":1.5,"isPrimary":false,"platformId":"p","absent":true})"},
        RecordCase{
            "MonitorNullPrimary", round_trip<TopologyMonitor>,
            R"({"id":"a","name":"b","machineId":"c","x":1,"y":2,"width":3,"height":4,"scale":1,"isPrimary":null})",
            "ERR invalid type: null, expected a boolean"},
        RecordCase{
            "MonitorArrayOfEight", round_trip<TopologyMonitor>, R"(["a","b","c",1,2,3,4,1])",
            R"(OK {"id":"a","name":"b","machineId":"c","x":1,"y":2,"width":3,"height":4,"scale":1.0,"isPrimary":false})"},
        RecordCase{"MonitorArrayOfTwelve", round_trip<TopologyMonitor>,
                   R"(["a","b","c",1,2,3,4,1,false,null,false,0])",
                   "ERR invalid length 12, expected 11 elements in sequence"},
        RecordCase{
            "MachineNoInput", round_trip<TopologyMachine>,
            R"({"id":"machine-42","name":"Remote-42","isLocal":false,"status":"disconnected","monitors":[]})",
            R"(OK {"id":"machine-42","name":"Remote-42","isLocal":false,"status":"disconnected","inputEnabled":null,"monitors":[]})"},
        RecordCase{"MachineNoMonitors", round_trip<TopologyMachine>,
                   R"({"id":"m","name":"n","isLocal":false,"status":"s"})",
                   "ERR missing field `monitors`"},
        RecordCase{"MachineArrayWithoutInput", round_trip<TopologyMachine>, R"(["m","n",true,"s"])",
                   "ERR invalid length 4, expected struct TopologyMachine with 6 elements"},
        RecordCase{
            "MachineArray", round_trip<TopologyMachine>, R"(["m","n",true,"s",true,[]])",
            R"(OK {"id":"m","name":"n","isLocal":true,"status":"s","inputEnabled":true,"monitors":[]})"},
        RecordCase{"EmptyTopology", round_trip<TopologyData>, R"({"machines":[],"connections":[]})",
                   R"(OK {"machines":[],"connections":[]})"},
        RecordCase{"ConnectionArray", round_trip<TopologyConnection>, R"(["a","",  "b","?"])",
                   R"(OK {"fromMonitor":"a","fromEdge":"","toMonitor":"b","toEdge":"?"})"}),
    [](const auto& info) { return info.param.name; });

const std::string kRequiredStatus =
    R"("isRunning":true,"isServer":false,"isIdle":true,"machineName":"m","autoAcceptConnections":false,"inputEnabled":true,"connectedPeers":[],"pendingRequests":[],"discoveredServers":[],"localMonitors":[])";

INSTANTIATE_TEST_SUITE_P(
    Status, RecordReadTest,
    testing::Values(
        RecordCase{
            "MinimalWritesEveryDefault", round_trip<DaemonStatus>, "{" + kRequiredStatus + "}",
            R"(OK {"isRunning":true,"version":"","isServer":false,"isIdle":true,"resumableRole":null,"machineName":"m","listeningPort":null,"autoAcceptConnections":false,"shareClipboard":false,"shareFiles":false,"imageFiles":false,"copyLimitMb":0,"keepNetworkAwake":false,"inputEnabled":true,"inputTransferred":false,"connectedServer":null,"connectedPeers":[],"pairingCode":null,"legacyPairingCode":false,"awaitingApproval":false,"serverKeyChanged":null,"pendingRequests":[],"discoveredServers":[],"localMonitors":[],"pointerApps":[],"shortcuts":null})"},
        RecordCase{"NullDefaultedFlag", round_trip<DaemonStatus>,
                   "{" + kRequiredStatus + R"(,"shareClipboard":null})",
                   "ERR invalid type: null, expected a boolean"},
        RecordCase{"NullPeers", round_trip<DaemonStatus>, R"({"connectedPeers":null})",
                   "ERR invalid type: null, expected a sequence"},
        RecordCase{"PortTooLarge", round_trip<DaemonStatus>,
                   "{" + kRequiredStatus + R"(,"listeningPort":65536})",
                   "ERR invalid value: integer `65536`, expected u16"},
        RecordCase{"CopyLimitFloat", round_trip<DaemonStatus>,
                   "{" + kRequiredStatus + R"(,"copyLimitMb":1.5})",
                   "ERR invalid type: floating point `1.5`, expected u64"},
        RecordCase{"RoleWrongCase", round_trip<DaemonStatus>,
                   "{" + kRequiredStatus + R"(,"resumableRole":"Server"})",
                   "ERR unknown variant `Server`, expected `server` or `client`"},
        RecordCase{"RoleEmptyMap", round_trip<DaemonStatus>,
                   "{" + kRequiredStatus + R"(,"resumableRole":{}})",
                   "ERR invalid value: map, expected map with a single key"},
        RecordCase{"RoleMapWithValue", round_trip<DaemonStatus>,
                   "{" + kRequiredStatus + R"(,"resumableRole":{"client":1}})",
                   "ERR invalid type: integer `1`, expected unit"},
        RecordCase{"RoleNumber", round_trip<DaemonStatus>,
                   "{" + kRequiredStatus + R"(,"resumableRole":1})",
                   "ERR invalid type: integer `1`, expected string or map"},
        RecordCase{"DuplicateNullPairingCode", round_trip<DaemonStatus>,
                   "{" + kRequiredStatus + R"(,"pairingCode":null,"pairingCode":"1"})",
                   "ERR duplicate field `pairingCode`"},
        RecordCase{"LowerCaseKeyIgnored", round_trip<DaemonStatus>,
                   R"({"isrunning":true,"machineName":"m"})", "ERR missing field `isRunning`"},
        RecordCase{
            "ArrayEndsAfterInputTransferred", round_trip<DaemonStatus>,
            R"([true,"",false,true,null,"m",null,false,false,false,false,0,false,true,false])",
            "ERR invalid length 15, expected struct DaemonStatus with 26 elements"},
        RecordCase{"NestedPeerErrorEndsStatus", round_trip<DaemonStatus>,
                   R"({"connectedPeers":[{"id":"p"}]})", "ERR missing field `name`"}),
    [](const auto& info) { return info.param.name; });

TEST(DaemonStatusTest, ArrayEndingAfterLocalMonitorsTakesDefaults) {
  auto tree = json::parse_json(
      R"([true,"1.0",true,false,{"server":null},"m",24900,true,true,true,true,5,true,true,true,null,[],"123",true,true,"srv",[],[],[]])");
  ASSERT_TRUE(tree.has_value());
  auto status = read_daemon_status(*tree);
  ASSERT_TRUE(status.has_value()) << status.error().text();
  EXPECT_EQ(status->resumable_role, ResumableRole::kServer);
  EXPECT_EQ(status->listening_port, 24900);
  EXPECT_TRUE(status->pointer_apps.empty());
  EXPECT_FALSE(status->shortcuts.has_value());
}

TEST(DaemonStatusTest, FullRecordWritesAndReadsBackEqual) {
  DaemonStatus s;
  s.is_running = true;
  s.version = "0.9.6";
  s.resumable_role = ResumableRole::kClient;
  s.machine_name = "desk \"1\"";
  s.listening_port = 24900;
  s.share_files = true;
  s.copy_limit_mb = 18446744073709551615ull;
  s.connected_server = DiscoveredServer{"server-1", "srv", "10.0.0.2", 24800};
  MonitorInfo m{"mon", "Main", -1920, 5, 1920, 1080, 1.25};
  s.connected_peers.push_back({"p1", "peer", "10.0.0.3", {m, m}, true, "123", "TLS", true});
  s.pending_requests.push_back({"r1", "10.0.0.4", "pc", 77, {m}, "456", true, "ab:cd", "x"});
  s.discovered_servers.push_back({"s2", "other", "host", 1});
  s.local_monitors.push_back(m);
  s.pointer_apps.push_back({"/usr/bin/app", "App"});
  s.pairing_code = "";
  s.server_key_changed = "srv";
  s.shortcuts = ShortcutsInfo{{41, {"ctrl", "alt"}, "Lbl"}, {58, {}, ""}};
  std::string out;
  json::Writer w(out);
  write_daemon_status(w, "response", "status", s);
  EXPECT_TRUE(out.starts_with(R"({"kind":"response","type":"status","isRunning":true,"version":)"));
  EXPECT_NE(
      out.find(
          R"("shortcuts":{"back":{"key":41,"modifiers":["ctrl","alt"],"label":"Lbl"},"keep":)"),
      std::string::npos);
  auto tree = json::parse_json(out);
  ASSERT_TRUE(tree.has_value());
  auto back = read_daemon_status(*tree);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, s);
}

TEST(DirectReadTest, SkippedValuesCountTowardsTheDepthLimit) {
  std::string nested126 = std::string(126, '[') + std::string(126, ']');
  std::string ok = R"({"id":"a","name":"b","x":)" + nested126 + "}";
  EXPECT_TRUE(json::parse_record_text<AppInfo>(ok).has_value());
  std::string nested127 = std::string(127, '[') + std::string(127, ']');
  auto deep = json::parse_record_text<AppInfo>(R"({"id":"a","name":"b","x":)" + nested127 + "}");
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().text(), "recursion limit exceeded at line 1 column 152");
}

}  // namespace
}  // namespace velkaro::ipc::records
