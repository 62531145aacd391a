#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "ipc/messages/ipc_message.hpp"

namespace velkaro::ipc::messages {
namespace {

// What the reader and writer make of one line: "OK <written>" or "ERR <error>".
std::string outcome(std::string_view line) {
  auto message = read_ipc_message(line);
  if (!message) return "ERR " + message.error().text();
  return "OK " + write_ipc_message(*message);
}

struct TextCase {
  std::string name;
  std::string text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class WrittenFormTest : public testing::TestWithParam<TextCase> {};

// Every variant, with a value other than the default in each field: the
// written form reads back to an equal message that writes the same text.
TEST_P(WrittenFormTest, ReadsBackEqualAndWritesTheSameText) {
  const auto& c = GetParam();
  auto first = read_ipc_message(c.text);
  ASSERT_TRUE(first.has_value()) << first.error().text();
  std::string written = write_ipc_message(*first);
  EXPECT_EQ(written, c.text);
  auto second = read_ipc_message(written);
  ASSERT_TRUE(second.has_value()) << second.error().text();
  EXPECT_EQ(*second, *first);
}

const std::vector<TextCase>& written_forms() {
  static const std::vector<TextCase>
      kCases =
          {
              TextCase{"Auth", R"json({"kind":"auth","token":"t0k\"en"})json"},
              TextCase{"GetStatus", R"json({"kind":"request","type":"getStatus"})json"},
              TextCase{"StartServer",
                       R"json({"kind":"request","type":"startServer","port":24900})json"},
              TextCase{"StopServer", R"json({"kind":"request","type":"stopServer"})json"},
              TextCase{"Resume", R"json({"kind":"request","type":"resume"})json"},
              TextCase{"Stop", R"json({"kind":"request","type":"stop"})json"},
              TextCase{"Connect",
                       R"json({"kind":"request","type":"connect","address":"desk.local"})json"},
              TextCase{"Disconnect",
                       R"json({"kind":"request","type":"disconnect","peer_id":"peer-7"})json"},
              TextCase{
                  "AcceptConnection",
                  R"json({"kind":"request","type":"acceptConnection","request_id":"req-1"})json"},
              TextCase{
                  "RejectConnection",
                  R"json({"kind":"request","type":"rejectConnection","request_id":"req-2"})json"},
              TextCase{"SetAutoAccept",
                       R"json({"kind":"request","type":"setAutoAccept","enabled":true})json"},
              TextCase{"SetClipboardSharing",
                       R"json({"kind":"request","type":"setClipboardSharing","enabled":true})json"},
              TextCase{"SetFileSharing",
                       R"json({"kind":"request","type":"setFileSharing","enabled":true})json"},
              TextCase{"SetImageFiles",
                       R"json({"kind":"request","type":"setImageFiles","enabled":true})json"},
              TextCase{
                  "SetCopyLimit",
                  R"json({"kind":"request","type":"setCopyLimit","mb":18446744073709551615})json"},
              TextCase{"SetKeepNetworkAwake",
                       R"json({"kind":"request","type":"setKeepNetworkAwake","enabled":true})json"},
              TextCase{"TrustServerKey",
                       R"json({"kind":"request","type":"trustServerKey","host":"10.0.0.2"})json"},
              TextCase{"SetInputEnabled",
                       R"json({"kind":"request","type":"setInputEnabled","enabled":true})json"},
              TextCase{"ToggleInputEnabled",
                       R"json({"kind":"request","type":"toggleInputEnabled"})json"},
              TextCase{"SetExitWithParent",
                       R"json({"kind":"request","type":"setExitWithParent","enabled":true})json"},
              TextCase{"StartDiscovery", R"json({"kind":"request","type":"startDiscovery"})json"},
              TextCase{"StopDiscovery", R"json({"kind":"request","type":"stopDiscovery"})json"},
              TextCase{"ShutdownRequest", R"json({"kind":"request","type":"shutdown"})json"},
              TextCase{"Ping", R"json({"kind":"request","type":"ping"})json"},
              TextCase{"SaveTopology", R"json({"kind":"request","type":"saveTopology"})json"},
              TextCase{"GetTopology", R"json({"kind":"request","type":"getTopology"})json"},
              TextCase{"RefreshMonitors", R"json({"kind":"request","type":"refreshMonitors"})json"},
              TextCase{
                  "UpdateMonitorPosition",
                  R"json({"kind":"request","type":"updateMonitorPosition","monitor_id":"local-mon-1","x":-1920,"y":7})json"},
              TextCase{
                  "MoveMachine",
                  R"json({"kind":"request","type":"moveMachine","machine_id":"m2","dx":-2147483648,"dy":2147483647})json"},
              TextCase{
                  "AddConnection",
                  R"json({"kind":"request","type":"addConnection","from_monitor":"a","from_edge":"left","to_monitor":"b","to_edge":"right"})json"},
              TextCase{
                  "RemoveConnection",
                  R"json({"kind":"request","type":"removeConnection","from_monitor":"a","from_edge":"top"})json"},
              TextCase{"LoadTopology", R"json({"kind":"request","type":"loadTopology"})json"},
              TextCase{
                  "UpdateTopology",
                  R"json({"kind":"request","type":"updateTopology","topology":{"machines":[{"id":"mach1","name":"Desk","isLocal":true,"status":"online","inputEnabled":true,"monitors":[{"id":"tm1","name":"Main","machineId":"mach1","x":-1,"y":2,"width":800,"height":600,"scale":2.0,"isPrimary":true,"platformId":"pid","absent":true}]}],"connections":[{"fromMonitor":"tm1","fromEdge":"left","toMonitor":"tm2","toEdge":"right"}]}})json"},
              TextCase{"ForgetMachine",
                       R"json({"kind":"request","type":"forgetMachine","machine_id":"m3"})json"},
              TextCase{"RemoveMonitor",
                       R"json({"kind":"request","type":"removeMonitor","monitor_id":"mon-9"})json"},
              TextCase{"GetLogs", R"json({"kind":"request","type":"getLogs"})json"},
              TextCase{"ClearLogs", R"json({"kind":"request","type":"clearLogs"})json"},
              TextCase{"GetFinderExtension",
                       R"json({"kind":"request","type":"getFinderExtension"})json"},
              TextCase{
                  "SetPointerApps",
                  R"json({"kind":"request","type":"setPointerApps","apps":[{"id":"C:\\app.exe","name":"App"}]})json"},
              TextCase{
                  "SetShortcuts",
                  R"json({"kind":"request","type":"setShortcuts","back":{"key":41,"modifiers":["ctrl","alt"],"label":"Lbl"},"keep":{"key":42,"modifiers":["shift"],"label":"K"}})json"},
              TextCase{"GetRunningApps", R"json({"kind":"request","type":"getRunningApps"})json"},
              TextCase{"OkWithMessage",
                       R"json({"kind":"response","type":"ok","message":"Topology updated"})json"},
              TextCase{"OkWithoutMessage",
                       R"json({"kind":"response","type":"ok","message":null})json"},
              TextCase{"Error",
                       R"json({"kind":"response","type":"error","message":"no role"})json"},
              TextCase{
                  "Status",
                  R"json({"kind":"response","type":"status","isRunning":true,"version":"1.2.3","isServer":true,"isIdle":true,"resumableRole":"client","machineName":"desk","listeningPort":24900,"autoAcceptConnections":true,"shareClipboard":true,"shareFiles":true,"imageFiles":true,"copyLimitMb":512,"keepNetworkAwake":true,"inputEnabled":true,"inputTransferred":true,"connectedServer":{"id":"s1","name":"srv","address":"10.0.0.1","port":24800},"connectedPeers":[{"id":"p1","name":"lap","address":"10.0.0.4","monitors":[{"id":"mon1","name":"DP-1","x":-5,"y":6,"width":1920,"height":1080,"scale":1.5}],"inputEnabled":true,"code":"12","encryption":"tls","paired":true}],"pairingCode":"9876","legacyPairingCode":true,"awaitingApproval":true,"serverKeyChanged":"srv","pendingRequests":[{"id":"r1","address":"a","machineName":"m","timestamp":1,"monitors":[],"code":"c","legacyCode":true,"key":"k","encryption":"e"}],"discoveredServers":[{"id":"s1","name":"srv","address":"10.0.0.1","port":24800}],"localMonitors":[{"id":"mon1","name":"DP-1","x":-5,"y":6,"width":1920,"height":1080,"scale":1.5}],"pointerApps":[{"id":"i","name":"n"}],"shortcuts":{"back":{"key":41,"modifiers":["ctrl"],"label":"B"},"keep":{"key":42,"modifiers":[],"label":"K"}}})json"},
              TextCase{"Pong", R"json({"kind":"response","type":"pong"})json"},
              TextCase{
                  "Topology",
                  R"json({"kind":"response","type":"topology","machines":[{"id":"mach1","name":"Desk","isLocal":true,"status":"online","inputEnabled":true,"monitors":[{"id":"tm1","name":"Main","machineId":"mach1","x":-1,"y":2,"width":800,"height":600,"scale":2.0,"isPrimary":true,"platformId":"pid","absent":true}]}],"connections":[{"fromMonitor":"tm1","fromEdge":"left","toMonitor":"tm2","toEdge":"right"}]})json"},
              TextCase{
                  "Logs",
                  R"json({"kind":"response","type":"logs","entries":[{"id":"1-daemon-info","timestampMs":1700,"level":"info","source":"daemon","message":"hi"}]})json"},
              TextCase{
                  "FinderExtension",
                  R"json({"kind":"response","type":"finderExtension","available":true,"enabled":true,"error":"denied"})json"},
              TextCase{
                  "Apps",
                  R"json({"kind":"response","type":"apps","apps":[{"id":"/bin/x","name":"X"}]})json"},
              TextCase{
                  "StatusChanged", R"json({"kind":"event","type":"statusChanged","isRunning":true,"version":"1.2.3","isServer":true,"isIdle":true,"resumableRole":"client","machineName":"desk","listeningPort":24900,"autoAcceptConnections":true,"shareClipboard":true,"shareFiles":true,"imageFiles":true,"copyLimitMb":512,"keepNetworkAwake":true,"inputEnabled":true,"inputTransferred":true,"connectedServer":{"id":"s1","name":"srv","address":"10.0.0.1","port":24800},"connectedPeers":[{"id":"p1","name":"lap","address":"10.0.0.4","monitors":[{"id":"mon1","name":"DP-1","x":-5,"y":6,"width":1920,"height":1080,"scale":1.5}],"inputEnabled":true,"code":"12","encryption":"tls","paired":true}],"pairingCode":"9876","legacyPairingCode":true,"awaitingApproval":true,"serverKeyChanged":"srv","pendingRequests":[{"id":"r1","address":"a","machineName":"m","timestamp":1,"monitors":[],"code":"c","legacyCode":true,"key":"k","encryption":"e"}],"discoveredServers":[{"id":"s1","name":"srv","address":"10.0.0.1","port":24800}],"localMonitors":[{"id":"mon1","name":"DP-1","x":-5,"y":6,"width":1920,"height":1080,"scale":1.5}],"pointerApps":[{"id":"i","name":"n"}],"shortcuts":{"back":{"key":41,"modifiers":["ctrl"],"label":"B"},"keep":{"key":42,"modifiers":[],"label":"K"}}})json"},
              TextCase{
                  "ConnectionRequest",
                  R"json({"kind":"event","type":"connectionRequest","id":"r1","address":"10.0.0.3","machineName":"lap","timestamp":99,"monitors":[{"id":"mon1","name":"DP-1","x":-5,"y":6,"width":1920,"height":1080,"scale":1.5}],"code":"1234","legacyCode":true,"key":"kk","encryption":"tls"})json"},
              TextCase{
                  "PeerConnected",
                  R"json({"kind":"event","type":"peerConnected","id":"p1","name":"lap","address":"10.0.0.4","monitors":[{"id":"mon1","name":"DP-1","x":-5,"y":6,"width":1920,"height":1080,"scale":1.5}],"inputEnabled":true,"code":"12","encryption":"tls","paired":true})json"},
              TextCase{"PeerDisconnected",
                       R"json({"kind":"event","type":"peerDisconnected","peer_id":"p1"})json"},
              TextCase{
                  "ServerDiscovered",
                  R"json({"kind":"event","type":"serverDiscovered","id":"s1","name":"srv","address":"10.0.0.1","port":24800})json"},
              TextCase{
                  "ServerPausing",
                  R"json({"kind":"event","type":"serverPausing","server_id":"s1","message":"paused"})json"},
              TextCase{"ServerStopping",
                       R"json({"kind":"event","type":"serverStopping","server_id":"s1"})json"},
              TextCase{
                  "DisconnectedFromServer",
                  R"json({"kind":"event","type":"disconnectedFromServer","server_id":"s1","reason":"gone"})json"},
              TextCase{
                  "ConnectedToServer",
                  R"json({"kind":"event","type":"connectedToServer","server":{"id":"s1","name":"srv","address":"10.0.0.1","port":24800}})json"},
              TextCase{"InputEnabledChanged",
                       R"json({"kind":"event","type":"inputEnabledChanged","enabled":true})json"},
              TextCase{
                  "InputTransferChanged",
                  R"json({"kind":"event","type":"inputTransferChanged","transferred":true})json"},
              TextCase{"Notice",
                       R"json({"kind":"event","type":"notice","title":"T","body":"B"})json"},
              TextCase{
                  "CopyProgress",
                  R"json({"kind":"event","type":"copyProgress","name":"a.txt","received":5,"total":18446744073709551615})json"},
              TextCase{"ShutdownEvent", R"json({"kind":"event","type":"shutdown"})json"},
              TextCase{
                  "TopologyUpdated",
                  R"json({"kind":"event","type":"topologyUpdated","machines":[{"id":"mach1","name":"Desk","isLocal":true,"status":"online","inputEnabled":true,"monitors":[{"id":"tm1","name":"Main","machineId":"mach1","x":-1,"y":2,"width":800,"height":600,"scale":2.0,"isPrimary":true,"platformId":"pid","absent":true}]}],"connections":[{"fromMonitor":"tm1","fromEdge":"left","toMonitor":"tm2","toEdge":"right"}]})json"},
              TextCase{
                  "DaemonLog",
                  R"json({"kind":"event","type":"daemonLog","id":"1-daemon-info","timestampMs":1700,"level":"info","source":"daemon","message":"hi"})json"},
              TextCase{
                  "InputPosition",
                  R"json({"kind":"event","type":"inputPosition","machine_id":"local","x":-1920,"y":5})json"}};
  return kCases;
}

INSTANTIATE_TEST_SUITE_P(EveryVariant, WrittenFormTest, testing::ValuesIn(written_forms()),
                         [](const auto& info) { return info.param.name; });

// Counts which alternatives the table above covers, so that a variant added
// without a row shows up here as a failure.
TEST(WrittenFormCoverage, EveryAlternativeOfEveryTypeHasARow) {
  std::vector<bool> requests(std::variant_size_v<IpcRequest>);
  std::vector<bool> responses(std::variant_size_v<IpcResponse>);
  std::vector<bool> events(std::variant_size_v<IpcEvent>);
  std::vector<bool> kinds(std::variant_size_v<IpcMessage>);
  for (const TextCase& c : written_forms()) {
    auto m = read_ipc_message(c.text);
    ASSERT_TRUE(m.has_value()) << c.name;
    kinds[m->index()] = true;
    if (auto* r = std::get_if<Request>(&*m)) requests[r->request.index()] = true;
    if (auto* r = std::get_if<Response>(&*m)) responses[r->response.index()] = true;
    if (auto* e = std::get_if<Event>(&*m)) events[e->event.index()] = true;
  }
  for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_TRUE(requests[i]) << kIpcRequestTags[i];
  for (std::size_t i = 0; i < responses.size(); ++i)
    EXPECT_TRUE(responses[i]) << kIpcResponseTags[i];
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_TRUE(events[i]) << kIpcEventTags[i];
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_TRUE(kinds[i]) << kIpcMessageKinds[i];
}

struct LineCase {
  std::string name;
  std::string line;
  std::string expected;  // "OK <written>" or "ERR <error>"
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ReadLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(ReadLineTest, GivesTheMessageOrTheExactError) {
  const auto& c = GetParam();
  EXPECT_EQ(outcome(c.line), c.expected);
}

auto case_name = [](const auto& info) { return info.param.name; };

constexpr std::string_view kAllRequestTags =
    "`getStatus`, `startServer`, `stopServer`, `resume`, `stop`, `connect`, `disconnect`, "
    "`acceptConnection`, `rejectConnection`, `setAutoAccept`, `setClipboardSharing`, "
    "`setFileSharing`, `setImageFiles`, `setCopyLimit`, `setKeepNetworkAwake`, "
    "`trustServerKey`, `setInputEnabled`, `toggleInputEnabled`, `setExitWithParent`, "
    "`startDiscovery`, `stopDiscovery`, `shutdown`, `ping`, `saveTopology`, `getTopology`, "
    "`refreshMonitors`, `updateMonitorPosition`, `moveMachine`, `addConnection`, "
    "`removeConnection`, `loadTopology`, `updateTopology`, `forgetMachine`, `removeMonitor`, "
    "`getLogs`, `clearLogs`, `getFinderExtension`, `setPointerApps`, `setShortcuts`, "
    "`getRunningApps`";

std::string unknown_request(std::string_view tag) {
  return "ERR unknown variant `" + std::string(tag) + "`, expected one of " +
         std::string(kAllRequestTags);
}

INSTANTIATE_TEST_SUITE_P(
    Envelope, ReadLineTest,
    testing::Values(
        LineCase{"DuplicateKindEvenWhenEqual", R"({"kind":"auth","kind":"auth","token":"t"})",
                 "ERR duplicate field `kind` at line 1 column 21"},
        LineCase{"UnknownKindIsCaseSensitive", R"({"kind":"Request","type":"ping"})",
                 "ERR unknown variant `Request`, expected one of `auth`, `request`, `response`, "
                 "`event` at line 1 column 17"},
        LineCase{"MissingKind", R"({"type":"ping"})",
                 "ERR missing field `kind` at line 1 column 15"},
        LineCase{"EmptyArrayHasNoKind", "[]", "ERR missing field `kind` at line 1 column 2"},
        LineCase{"OnlySpaces", "   ", "ERR EOF while parsing a value at line 1 column 3"},
        LineCase{"StringInsteadOfObject", R"("request")",
                 "ERR invalid type: string \"request\", expected internally tagged enum IpcMessage "
                 "at line 1 column 9"},
        LineCase{"IntegerInsteadOfObject", "7",
                 "ERR invalid type: integer `7`, expected internally tagged enum IpcMessage at "
                 "line 1 column 1"},
        LineCase{"NullInsteadOfObject", "null",
                 "ERR invalid type: null, expected internally tagged enum IpcMessage at line 1 "
                 "column 4"},
        LineCase{"KindAsInteger", R"({"kind":1})",
                 "ERR invalid type: integer `1`, expected variant identifier at line 1 column 9"},
        LineCase{"SecondObjectOnTheLine", R"({"kind":"request","type":"ping"} {})",
                 "ERR trailing characters at line 1 column 34"},
        LineCase{"CarriageReturnLineFeedLeftOn", "{\"kind\":\"request\",\"type\":\"ping\"}\r\n",
                 R"(OK {"kind":"request","type":"ping"})"},
        LineCase{"KindAfterTypeAndFields", R"({"port":1,"type":"startServer","kind":"request"})",
                 R"(OK {"kind":"request","type":"startServer","port":1})"},
        LineCase{"AuthIgnoresExtraKeys", R"({"x":[1],"kind":"auth","token":"t","y":null})",
                 R"(OK {"kind":"auth","token":"t"})"},
        LineCase{"AuthWithoutToken", R"({"kind":"auth"})", "ERR missing field `token`"},
        LineCase{"AuthTokenTwice", R"({"kind":"auth","token":"a","token":"b"})",
                 "ERR duplicate field `token`"},
        LineCase{"AuthTokenNotAString", R"({"kind":"auth","token":5})",
                 "ERR invalid type: integer `5`, expected a string"},
        LineCase{"MissingTypeHasNoPosition", R"({"kind":"request"})", "ERR missing field `type`"},
        LineCase{"ResponseTypeByPosition", R"({"kind":"response","type":3})",
                 R"(OK {"kind":"response","type":"pong"})"},
        LineCase{"TooDeep",
                 R"({"kind":"request","type":"ping","x":)" + std::string(127, '[') +
                     std::string(127, ']') + "}",
                 "ERR recursion limit exceeded at line 1 column 163"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    RequestTags, ReadLineTest,
    testing::Values(
        LineCase{"WrongCase", R"({"kind":"request","type":"GetStatus"})",
                 unknown_request("GetStatus")},
        LineCase{"TrailingSpace", R"({"kind":"request","type":"getStatus "})",
                 unknown_request("getStatus ")},
        LineCase{"FirstPosition", R"({"kind":"request","type":0})",
                 R"(OK {"kind":"request","type":"getStatus"})"},
        LineCase{"LastPosition", R"({"kind":"request","type":39})",
                 R"(OK {"kind":"request","type":"getRunningApps"})"},
        LineCase{"PastTheLast", R"({"kind":"request","type":40})",
                 "ERR invalid value: integer `40`, expected variant index 0 <= i < 40"},
        LineCase{"Negative", R"({"kind":"request","type":-1})",
                 "ERR invalid type: integer `-1`, expected variant identifier"},
        LineCase{"WithFraction", R"({"kind":"request","type":1.0})",
                 "ERR invalid type: floating point `1.0`, expected variant identifier"},
        LineCase{"Null", R"({"kind":"request","type":null})",
                 "ERR invalid type: null, expected variant identifier"},
        LineCase{"UnitKindIgnoresOtherMembers",
                 R"({"kind":"request","type":"getStatus","port":1,"x":{"a":[null]}})",
                 R"(OK {"kind":"request","type":"getStatus"})"},
        LineCase{"ResponseWrongCase", R"({"kind":"response","type":"Pong"})",
                 "ERR unknown variant `Pong`, expected one of `ok`, `error`, `status`, `pong`, "
                 "`topology`, `logs`, `finderExtension`, `apps`"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    StartServerPort, ReadLineTest,
    testing::Values(LineCase{"Zero", R"({"kind":"request","type":"startServer","port":0})",
                             R"(OK {"kind":"request","type":"startServer","port":0})"},
                    LineCase{"Largest", R"({"kind":"request","type":"startServer","port":65535})",
                             R"(OK {"kind":"request","type":"startServer","port":65535})"},
                    LineCase{"OneOver", R"({"kind":"request","type":"startServer","port":65536})",
                             "ERR invalid value: integer `65536`, expected u16"},
                    LineCase{"FarOver", R"({"kind":"request","type":"startServer","port":70000})",
                             "ERR invalid value: integer `70000`, expected u16"},
                    LineCase{"Negative", R"({"kind":"request","type":"startServer","port":-1})",
                             "ERR invalid value: integer `-1`, expected u16"},
                    LineCase{"Float", R"({"kind":"request","type":"startServer","port":24900.0})",
                             "ERR invalid type: floating point `24900.0`, expected u16"},
                    LineCase{"String", R"({"kind":"request","type":"startServer","port":"24900"})",
                             "ERR invalid type: string \"24900\", expected u16"},
                    LineCase{"Null", R"({"kind":"request","type":"startServer","port":null})",
                             "ERR invalid type: null, expected u16"},
                    LineCase{"KeyInWrongCase",
                             R"({"kind":"request","type":"startServer","Port":24900})",
                             "ERR missing field `port`"},
                    LineCase{"ByPosition", R"({"kind":"request","type":1,"port":24900})",
                             R"(OK {"kind":"request","type":"startServer","port":24900})"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    OrderOfChecks, ReadLineTest,
    testing::Values(
        LineCase{"BadTypeBeforeEarlierBadField", R"({"kind":"request","port":"x","type":"nope"})",
                 unknown_request("nope")},
        LineCase{"RepeatedTypeBeforeEarlierBadField",
                 R"({"kind":"request","port":"x","type":"startServer","type":"ping"})",
                 "ERR duplicate field `type`"},
        LineCase{"FirstTypeInvalidWinsOverRepeat",
                 R"({"kind":"request","type":"nope","type":"ping"})", unknown_request("nope")},
        LineCase{"MissingTypeAfterTheWalk", R"({"kind":"request","port":"x","mb":-1})",
                 "ERR missing field `type`"},
        LineCase{"FirstBadMemberInDocumentOrder",
                 R"({"kind":"request","type":"moveMachine","dy":"b","machine_id":1,"dx":0})",
                 "ERR invalid type: string \"b\", expected i32"},
        LineCase{"BadValueBeforeRepeat",
                 R"({"kind":"request","type":"setAutoAccept","enabled":"x","enabled":true})",
                 "ERR invalid type: string \"x\", expected a boolean"},
        LineCase{"RepeatedField",
                 R"({"kind":"request","type":"moveMachine","machine_id":"a","dx":1,"dx":2,"dy":0})",
                 "ERR duplicate field `dx`"},
        LineCase{"MissingFieldsInDeclarationOrder",
                 R"({"kind":"request","type":"addConnection","to_monitor":"b","from_edge":"l"})",
                 "ERR missing field `from_monitor`"},
        LineCase{"BadFieldBeforeMissingOne",
                 R"({"kind":"request","type":"addConnection","to_edge":7})",
                 "ERR invalid type: integer `7`, expected a string"},
        LineCase{"RecordErrorsPassThrough",
                 R"({"kind":"request","type":"updateTopology","topology":{"machines":[]}})",
                 "ERR missing field `connections`"},
        LineCase{"NullTopology", R"({"kind":"request","type":"updateTopology","topology":null})",
                 "ERR invalid type: null, expected struct TopologyData"},
        LineCase{"EnvelopeErrorsBeforeContent", R"({"kind":"request","type":"nope"} x)",
                 "ERR trailing characters at line 1 column 34"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    ArrayForms, ReadLineTest,
    testing::Values(
        LineCase{"AuthWithToken", R"(["auth","tok"])", R"(OK {"kind":"auth","token":"tok"})"},
        LineCase{"AuthWithoutToken", R"(["auth"])",
                 "ERR invalid length 0, expected struct variant IpcMessage::Auth with 1 element"},
        LineCase{"AuthWithTwo", R"(["auth","a","b"])",
                 "ERR invalid length 2, expected 1 element in sequence"},
        LineCase{"RequestWithoutType", R"(["request"])", "ERR missing field `type`"},
        LineCase{"OneFieldTooFew", R"(["request","startServer"])",
                 "ERR invalid length 0, expected struct variant IpcRequest::StartServer with 1 "
                 "element"},
        LineCase{"OneFieldTooMany", R"(["request","startServer",1,2])",
                 "ERR invalid length 2, expected 1 element in sequence"},
        LineCase{"ThreeFieldsTooFew", R"(["request","moveMachine","m",1])",
                 "ERR invalid length 2, expected struct variant IpcRequest::MoveMachine with 3 "
                 "elements"},
        LineCase{"UnitWithElement", R"(["request","ping",null])",
                 "ERR invalid length 1, expected 0 elements in sequence"},
        LineCase{"OkNeedsItsElement", R"(["response","ok"])",
                 "ERR invalid length 0, expected struct variant IpcResponse::Ok with 1 element"},
        LineCase{"OkNullElement", R"(["response","ok",null])",
                 R"(OK {"kind":"response","type":"ok","message":null})"},
        LineCase{"Notice", R"(["event","notice","T","B"])",
                 R"(OK {"kind":"event","type":"notice","title":"T","body":"B"})"},
        LineCase{"NoticeWithThird", R"(["event","notice","T","B","C"])",
                 "ERR invalid length 3, expected 2 elements in sequence"},
        LineCase{"ShutdownWithElement", R"(["event","shutdown",1])",
                 "ERR invalid length 1, expected 0 elements in sequence"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Responses, ReadLineTest,
    testing::Values(LineCase{"OkWithoutMessageKey", R"({"kind":"response","type":"ok"})",
                             R"(OK {"kind":"response","type":"ok","message":null})"},
                    LineCase{"OkMessageNotAString",
                             R"({"kind":"response","type":"ok","message":1})",
                             "ERR invalid type: integer `1`, expected a string"},
                    LineCase{"ErrorWithoutMessage", R"({"kind":"response","type":"error"})",
                             "ERR missing field `message`"},
                    LineCase{"LogsEmpty", R"({"kind":"response","type":"logs","entries":[]})",
                             R"(OK {"kind":"response","type":"logs","entries":[]})"},
                    LineCase{"LogsWithoutEntries", R"({"kind":"response","type":"logs"})",
                             "ERR missing field `entries`"},
                    LineCase{"LogsElementNotARecord",
                             R"({"kind":"response","type":"logs","entries":[1]})",
                             "ERR invalid type: integer `1`, expected struct DaemonLogEntry"},
                    LineCase{"PongIgnoresMembers", R"({"kind":"response","type":"pong","x":1})",
                             R"(OK {"kind":"response","type":"pong"})"},
                    LineCase{"StatusMissingRequiredField", R"({"kind":"response","type":"status"})",
                             "ERR missing field `isRunning`"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Events, ReadLineTest,
    testing::Values(
        LineCase{"NoticeByPosition", R"({"kind":"event","type":11,"title":"T","body":"B"})",
                 R"(OK {"kind":"event","type":"notice","title":"T","body":"B"})"},
        LineCase{"FirstByPosition", R"({"kind":"event","type":17})",
                 "ERR invalid value: integer `17`, expected variant index 0 <= i < 17"},
        LineCase{"CopyProgressDefaultsName",
                 R"({"kind":"event","type":"copyProgress","received":1,"total":2})",
                 R"(OK {"kind":"event","type":"copyProgress","name":"","received":1,"total":2})"},
        LineCase{"CopyProgressNullName",
                 R"({"kind":"event","type":"copyProgress","name":null,"received":1,"total":2})",
                 "ERR invalid type: null, expected a string"},
        LineCase{"CopyProgressMissingBoth", R"({"kind":"event","type":"copyProgress"})",
                 "ERR missing field `received`"},
        LineCase{"ReceivedNegative",
                 R"({"kind":"event","type":"copyProgress","received":-1,"total":2})",
                 "ERR invalid value: integer `-1`, expected u64"},
        LineCase{"ShutdownIgnoresMembers",
                 R"({"kind":"event","type":"shutdown","x":[1,{"y":null}],"type2":1})",
                 R"(OK {"kind":"event","type":"shutdown"})"},
        LineCase{"XOutOfRange",
                 R"({"kind":"event","type":"inputPosition","machine_id":"l","x":2147483648,"y":0})",
                 "ERR invalid value: integer `2147483648`, expected i32"},
        LineCase{"PeerIdInWrongCase", R"({"kind":"event","type":"peerDisconnected","Peer_id":"p"})",
                 "ERR missing field `peer_id`"},
        LineCase{
            "ServerWithoutPort",
            R"({"kind":"event","type":"connectedToServer","server":{"id":"a","name":"b","address":"c"}})",
            "ERR missing field `port`"},
        LineCase{"EnabledAsInteger", R"({"kind":"event","type":"inputEnabledChanged","enabled":1})",
                 "ERR invalid type: integer `1`, expected a boolean"},
        LineCase{"EmptyTopology",
                 R"({"kind":"event","type":"topologyUpdated","machines":[],"connections":[]})",
                 R"(OK {"kind":"event","type":"topologyUpdated","machines":[],"connections":[]})"}),
    case_name);

struct KindCase {
  std::string name;
  std::string line;
  std::optional<IpcMessageKind> kind;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class ReadErrorKindTest : public testing::TestWithParam<KindCase> {};

// A client that pairs answers with requests by order needs to know that an
// unreadable line was a response, to answer the oldest waiting request.
TEST_P(ReadErrorKindTest, SaysTheKindWhenItWasRecognised) {
  const auto& c = GetParam();
  auto result = read_ipc_message(c.line);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadErrorKindTest,
    testing::Values(KindCase{"BadResponseContent", R"({"kind":"response","type":"error"})",
                             IpcMessageKind::kResponse},
                    KindCase{"ResponseWithTrailingText", R"({"kind":"response","type":"pong"}x)",
                             IpcMessageKind::kResponse},
                    KindCase{"SyntaxErrorAfterKind", R"({"kind":"event","type":)",
                             IpcMessageKind::kEvent},
                    KindCase{"UnknownKind", R"({"kind":"reply"})", std::nullopt},
                    KindCase{"SyntaxErrorBeforeKind", R"({"type":"pong",)", std::nullopt}),
    case_name);

TEST(WriteIpcMessage, OkWithoutMessageWritesNull) {
  IpcMessage m = Response{response::Ok{}};
  EXPECT_EQ(write_ipc_message(m), R"({"kind":"response","type":"ok","message":null})");
}

TEST(WriteIpcMessage, AppendsToTheBuffer) {
  std::string out = "x";
  write_ipc_message(IpcMessage(Request{request::StartServer{24900}}), out);
  EXPECT_EQ(out, R"(x{"kind":"request","type":"startServer","port":24900})");
}

TEST(DescribeIpcMessage, NeverShowsTheToken) {
  IpcMessage m = Auth{"s3cret-token"};
  std::string shown = describe_ipc_message(m);
  EXPECT_EQ(shown.find("s3cret"), std::string::npos);
  EXPECT_EQ(describe_ipc_message(IpcMessage(Request{request::Ping{}})),
            R"({"kind":"request","type":"ping"})");
}

}  // namespace
}  // namespace velkaro::ipc::messages
