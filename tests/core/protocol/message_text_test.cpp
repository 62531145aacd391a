#include "core/protocol/message_text.hpp"

#include <gtest/gtest.h>

namespace velkaro::core::protocol {
namespace {

struct TextCase {
  std::string name;
  Message message;
  std::string expected;
};
class MessageTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(MessageTextTest, ReadsAsTheVariantWithItsPayload) {
  EXPECT_EQ(diagnostic_text(GetParam().message), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, MessageTextTest,
    testing::Values(
        TextCase{"Hello",
                 HelloMessage{3,
                              "pc",
                              {MonitorInfo{MonitorId{1}, "P", 0, 0, 1920, 1080, 1.5}},
                              "0.9.6",
                              {"answers-ping"},
                              std::vector<std::uint8_t>{1, 255}},
                 "Hello(HelloMessage { machine_id: MachineId(3), machine_name: \"pc\", monitors: "
                 "[MonitorInfo { id: MonitorId(1), name: \"P\", x: 0, y: 0, width: 1920, height: "
                 "1080, scale: 1.5 }], app_version: \"0.9.6\", features: [\"answers-ping\"], "
                 "pairing_commitment: Some([1, 255]) })"},
        TextCase{"Welcome", WelcomeMessage{0, "s", {}, "0.9.6", {}},
                 "Welcome(WelcomeMessage { machine_id: MachineId(0), machine_name: \"s\", "
                 "monitors: [], app_version: \"0.9.6\", features: [] })"},
        TextCase{"InputKeyDown", InputEvent{KeyDown{30, 4}},
                 "Input(KeyDown { scancode: 30, usage: Some(4) })"},
        TextCase{"InputButtonOther", InputEvent{MouseButtonUp{MouseButton::other(9)}},
                 "Input(MouseButtonUp { button: Other(9) })"},
        TextCase{"InputScroll", InputEvent{Scroll{0.0, -1.0}},
                 "Input(Scroll { delta_x: 0.0, delta_y: -1.0 })"},
        TextCase{"MouseMove", MouseMoveEvent{-5, 3, 1000},
                 "MouseMove(MouseMoveEvent { dx: -5, dy: 3, timestamp_ms: 1000 })"},
        TextCase{"Clipboard", ClipboardChunk{1, 2, 0, {7, 8}},
                 "Clipboard(ClipboardChunk { id: 1, total: 2, offset: 0, data: [7, 8] })"},
        TextCase{"SwitchTo", SwitchMessage{7, 1920, -40},
                 "SwitchTo(SwitchMessage { to_machine: MachineId(7), cursor_x: 1920, cursor_y: "
                 "-40 })"},
        TextCase{"MonitorUpdate", MonitorUpdateMessage{1, {}},
                 "MonitorUpdate(MonitorUpdateMessage { machine_id: MachineId(1), monitors: [] })"},
        TextCase{"TopologyUpdate",
                 TopologyUpdateMessage{TopologySnapshot{
                     {TopologySnapshotMachine{
                         "local",
                         "A",
                         true,
                         "connected",
                         true,
                         {TopologySnapshotMonitor{"m", "M", "local", -1, 0, 2, 3, 1.0, true, {}}}}},
                     {TopologySnapshotConnection{"m", "left", "n", "right"}}}},
                 "TopologyUpdate(TopologyUpdateMessage { topology: TopologySnapshot { machines: "
                 "[TopologySnapshotMachine { id: \"local\", name: \"A\", is_local: true, status: "
                 "\"connected\", input_enabled: Some(true), monitors: [TopologySnapshotMonitor { "
                 "id: \"m\", name: \"M\", machine_id: \"local\", x: -1, y: 0, width: 2, height: "
                 "3, scale: 1.0, is_primary: true, absent: None }] }], connections: "
                 "[TopologySnapshotConnection { from_monitor: \"m\", from_edge: \"left\", "
                 "to_monitor: \"n\", to_edge: \"right\" }] } })"},
        TextCase{"InputEnabled", InputEnabledMessage{false},
                 "InputEnabled(InputEnabledMessage { enabled: false })"},
        TextCase{"Ping", Ping{}, "Ping"}, TextCase{"Pong", Pong{}, "Pong"},
        TextCase{"Goodbye", Goodbye{}, "Goodbye"},
        TextCase{"NoticeEscapesControls", NoticeMessage{"a\"b\\", "l1\nl2\t\x1b\x7f"},
                 "Notice(NoticeMessage { title: \"a\\\"b\\\\\", body: "
                 "\"l1\\nl2\\t\\u{1b}\\u{7f}\" })"},
        TextCase{"DataOpen", DataOpen{5, DataServe{9}},
                 "DataOpen(DataOpen { machine_id: MachineId(5), purpose: Serve { token: 9 } })"},
        TextCase{"ServeOffer", ServeOfferMessage{7, 9},
                 "ServeOffer(ServeOfferMessage { offer: 7, token: 9 })"},
        TextCase{"PairingNonce", PairingNonceMessage{{}},
                 "PairingNonce(PairingNonceMessage { nonce: [] })"},
        TextCase{"PointerHeld", PointerHeldMessage{true, 10, std::nullopt},
                 "PointerHeld(PointerHeldMessage { held: true, cursor_x: Some(10), cursor_y: "
                 "None })"},
        TextCase{"PointerKept", PointerKeptMessage{true},
                 "PointerKept(PointerKeptMessage { kept: true })"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::core::protocol
