// What the decoder accepts beyond the shortest form, and the exact text of
// what it refuses.

#include <gtest/gtest.h>

#include <functional>

#include "core/protocol/clipboard_content.hpp"
#include "core/protocol/data_message.hpp"
#include "core/protocol/message.hpp"
#include "core/protocol/message_text.hpp"
#include "hex.hpp"

namespace velkaro::core::protocol {
namespace {

// The decoded value's diagnostic form, or the failure's text.
std::string decode_as_message(std::span<const std::uint8_t> b) {
  auto m = decode_message(b);
  return m ? diagnostic_text(*m) : m.error().text();
}
std::string decode_as_data(std::span<const std::uint8_t> b) {
  auto m = decode_data_message(b);
  return m ? diagnostic_text(*m) : m.error().text();
}
std::string decode_as_content(std::span<const std::uint8_t> b) {
  auto m = decode_clipboard_content(b);
  return m ? diagnostic_text(*m) : m.error().text();
}

struct DecodeCase {
  std::string name;
  std::string hex;
  std::string expected;
  std::string (*decode)(std::span<const std::uint8_t>) = decode_as_message;
};

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesTheValueOrTheFailureText) {
  const auto& c = GetParam();
  EXPECT_EQ(c.decode(from_hex(c.hex)), c.expected);
}

const std::string kMonitor =
    "A7 00 01 01 61 50 02 00 03 00 04 01 05 01 06 FB 3F F0 00 00 00 00 00 00";

INSTANTIATE_TEST_SUITE_P(
    Lenient, DecodeTest,
    testing::Values(
        DecodeCase{"ExtraBytesAfterMessage", "82 09 80 FF 00", "Ping"},
        DecodeCase{"PayloadLessVariantSkipsMap", "82 09 A0", "Ping"},
        DecodeCase{"UnknownKeyWithNestedData", "82 08 81 A2 07 82 A1 00 01 A0 00 F5",
                   "InputEnabled(InputEnabledMessage { enabled: true })"},
        DecodeCase{"DuplicateKeyLaterWins", "82 08 81 A2 00 F4 00 F5",
                   "InputEnabled(InputEnabledMessage { enabled: true })"},
        DecodeCase{"IndefiniteMap", "82 08 81 BF 00 F5 FF",
                   "InputEnabled(InputEnabledMessage { enabled: true })"},
        DecodeCase{"IndefiniteList", "82 06 81 A2 00 01 01 9F " + kMonitor + " FF",
                   "MonitorUpdate(MonitorUpdateMessage { machine_id: MachineId(1), monitors: "
                   "[MonitorInfo { id: MonitorId(1), name: \"P\", x: 0, y: 0, width: 1, height: "
                   "1, scale: 1.0 }] })"},
        DecodeCase{"LongFormInteger", "82 03 81 A3 00 18 05 01 03 02 00",
                   "MouseMove(MouseMoveEvent { dx: 5, dy: 3, timestamp_ms: 0 })"},
        DecodeCase{"SinglePrecisionForDouble",
                   "82 02 81 82 04 A2 00 FA 3F 80 00 00 01 FA BF 80 00 00",
                   "Input(Scroll { delta_x: 1.0, delta_y: -1.0 })"},
        DecodeCase{"NullOptional", "82 02 81 82 00 A2 00 01 01 F6",
                   "Input(KeyDown { scancode: 1, usage: None })"},
        DecodeCase{"ExtraKeyInButtonMap", "82 02 81 82 02 A2 00 82 00 80 05 63 61 62 63",
                   "Input(MouseButtonDown { button: Left })"},
        DecodeCase{"HelloNullCommitment", "82 00 81 A6 00 02 01 61 61 02 80 03 61 76 04 80 05 F6",
                   "Hello(HelloMessage { machine_id: MachineId(2), machine_name: \"a\", monitors: "
                   "[], app_version: \"v\", features: [], pairing_commitment: None })"},
        DecodeCase{"NonFiniteScaleIsOne",
                   "82 06 81 A2 00 01 01 81 A7 00 01 01 61 50 02 00 03 00 04 01 05 01 06 FB 7F F8 "
                   "00 00 00 00 00 00",
                   "MonitorUpdate(MonitorUpdateMessage { machine_id: MachineId(1), monitors: "
                   "[MonitorInfo { id: MonitorId(1), name: \"P\", x: 0, y: 0, width: 1, height: "
                   "1, scale: 1.0 }] })"},
        DecodeCase{"ContentWithEmptyFiles", "A1 03 80",
                   "ClipboardContent { text: None, html: None, image: None, files: [], offer: "
                   "None }",
                   decode_as_content}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Refused, DecodeTest,
    testing::Values(
        DecodeCase{"EmptyInput", "", "end of input bytes"},
        DecodeCase{"UnknownVariant", "82 13 80", "unknown enum variant 19 at position 1"},
        DecodeCase{"NegativeVariant", "82 20 80", "unknown enum variant -1 at position 1"},
        DecodeCase{"ThreeItemEnum", "83 09 80 80",
                   "decode error at position 0: expected enum (2-element array)"},
        DecodeCase{"NotAnArray", "A0", "unexpected type map at position 0: expected array"},
        DecodeCase{"EmptyPayload", "82 03 80",
                   "missing value at index 0 (Message::MouseMove::_0) in map or array starting "
                   "at position 0"},
        DecodeCase{"MissingTimestamp", "82 03 81 A2 00 01 01 02",
                   "missing value at index 2 (MouseMoveEvent::timestamp_ms) in map or array "
                   "starting at position 3"},
        DecodeCase{"IndefiniteText", "82 0C 81 A2 00 7F 61 61 FF 01 60",
                   "unexpected type indefinite string at position 5: expected text (definite "
                   "length)"},
        DecodeCase{"IntegerForDouble", "82 02 81 82 04 A2 00 01 01 00",
                   "unexpected type u8 at position 7: expected f64"},
        DecodeCase{"U32Overflow", "82 02 81 82 00 A1 00 1B 00 00 00 01 00 00 00 00",
                   "4294967296 overflows target type at position 7: when converting u64 to u32"},
        DecodeCase{"CursorOverflowsI32", "82 05 81 A3 00 07 01 1A 80 00 00 00 02 00",
                   "2147483648 overflows target type at position 7: when converting u32 to i32"},
        DecodeCase{"UnknownButton", "82 02 81 82 02 A1 00 82 06 80",
                   "unknown enum variant 6 at position 8"},
        DecodeCase{"CountOfTwoToThe32WithOneElement",
                   "82 06 81 A2 00 01 01 9B 00 00 00 01 00 00 00 00 " + kMonitor,
                   "end of input bytes"},
        DecodeCase{"HelloWithoutFeatures", "82 00 81 A4 00 02 01 61 61 02 80 03 61 76",
                   "missing value at index 4 (HelloMessage::features) in map or array starting "
                   "at position 3"},
        DecodeCase{"UnknownDataPurpose", "82 0D 81 A2 00 05 01 82 02 A1 00 07",
                   "unknown enum variant 2 at position 8"},
        DecodeCase{"DataOpenWithoutPurpose", "82 0D 81 A1 00 05",
                   "missing value at index 1 (DataOpen::purpose) in map or array starting at "
                   "position 3"},
        DecodeCase{"InvalidUtf8", "82 0C 81 A2 00 62 61 FF 01 60", "invalid utf-8 at position 5"},
        DecodeCase{"BoolAsInteger", "82 08 81 A1 00 01",
                   "unexpected type u8 at position 5: expected bool"},
        DecodeCase{"ConnectionWithoutToEdge",
                   "82 07 81 A1 00 A2 00 80 01 81 A3 00 61 61 01 61 62 02 61 63",
                   "missing value at index 3 (TopologySnapshotConnection::to_edge) in map or "
                   "array starting at position 10"},
        DecodeCase{"ContentWithoutFiles", "A1 00 61 78",
                   "missing value at index 3 (ClipboardContent::files) in map or array starting "
                   "at position 0",
                   decode_as_content},
        DecodeCase{"RequestFileOverflow",
                   "82 00 A4 00 07 01 1B 00 00 00 01 00 00 00 00 02 00 03 00",
                   "4294967296 overflows target type at position 6: when converting u64 to u32",
                   decode_as_data},
        DecodeCase{"EmptyDataFrame", "", "end of input bytes", decode_as_data},
        DecodeCase{"RefusedWithoutReason", "82 02 A0",
                   "missing value at index 0 (DataMessage::Refused::reason) in map or array "
                   "starting at position 0",
                   decode_as_data}),
    [](const auto& info) { return info.param.name; });

// An unknown key whose value nests one-item arrays a million deep: refused
// by the nesting limit, not by the stack.
TEST(DecodeNestingTest, DeeplyNestedSkippedValueIsRefused) {
  std::vector<std::uint8_t> bytes = from_hex("82 08 81 A2 07");
  bytes.insert(bytes.end(), 1 << 20, 0x81);
  auto decoded = decode_message(bytes);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind, WireDecodeError::Kind::Shape);
  EXPECT_EQ(decoded.error().detail, "nesting too deep");
  EXPECT_EQ(decoded.error().text(), "decode error at position 66: nesting too deep");
}

TEST(DecodeNestingTest, SixtyFourLevelsAreAccepted) {
  // Message array, payload array, record map: 3 levels, then 61 more.
  std::vector<std::uint8_t> bytes = from_hex("82 08 81 A2 07");
  bytes.insert(bytes.end(), 60, 0x81);
  bytes.push_back(0x80);
  bytes.insert(bytes.end(), {0x00, 0xF5});
  auto decoded = decode_message(bytes);
  ASSERT_TRUE(decoded) << decoded.error().text();
  bytes = from_hex("82 08 81 A2 07");
  bytes.insert(bytes.end(), 61, 0x81);
  bytes.push_back(0x80);
  bytes.insert(bytes.end(), {0x00, 0xF5});
  EXPECT_FALSE(decode_message(bytes));
}

}  // namespace
}  // namespace velkaro::core::protocol
