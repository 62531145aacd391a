// Every message and record has exactly one encoding; each vector here is
// encoded from its value and decoded back to it.

#include <gtest/gtest.h>

#include <functional>

#include "core/protocol/clipboard_content.hpp"
#include "core/protocol/data_message.hpp"
#include "core/protocol/message.hpp"
#include "core/protocol/message_text.hpp"
#include "core/protocol/record_codec.hpp"
#include "hex.hpp"

namespace velkaro::core::protocol {
namespace {

struct VectorCase {
  std::string name;
  std::string hex;
  std::function<std::vector<std::uint8_t>()> encode;
  // Decodes the bytes and tells whether the value is the case's value.
  std::function<testing::AssertionResult(std::span<const std::uint8_t>)> decodes_back;
};

template <typename T, typename Text>
testing::AssertionResult same(const WireResult<T>& decoded, const T& expected, Text text) {
  if (!decoded) return testing::AssertionFailure() << decoded.error().text();
  if (!(*decoded == expected)) {
    return testing::AssertionFailure()
           << "decoded " << text(*decoded) << ", expected " << text(expected);
  }
  return testing::AssertionSuccess();
}

VectorCase message_case(std::string name, Message m, std::string hex) {
  return VectorCase{std::move(name), std::move(hex), [m] { return encode_message(m); },
                    [m](std::span<const std::uint8_t> b) {
                      return same(decode_message(b), m,
                                  [](const Message& x) { return diagnostic_text(x); });
                    }};
}

VectorCase data_case(std::string name, DataMessage m, std::string hex) {
  return VectorCase{std::move(name), std::move(hex), [m] { return encode_data_message(m); },
                    [m](std::span<const std::uint8_t> b) {
                      return same(decode_data_message(b), m,
                                  [](const DataMessage& x) { return diagnostic_text(x); });
                    }};
}

VectorCase content_case(std::string name, ClipboardContent c, std::string hex) {
  return VectorCase{std::move(name), std::move(hex), [c] { return encode_clipboard_content(c); },
                    [c](std::span<const std::uint8_t> b) {
                      return same(decode_clipboard_content(b), c,
                                  [](const ClipboardContent& x) { return diagnostic_text(x); });
                    }};
}

// A record without an entry point of its own, through its codec.
template <typename T, typename Decode>
VectorCase record_case(std::string name, T value, std::string hex, Decode decode) {
  return VectorCase{std::move(name), std::move(hex),
                    [value] {
                      std::vector<std::uint8_t> out;
                      CborWriter w(out);
                      encode(w, value);
                      return out;
                    },
                    [value, decode](std::span<const std::uint8_t> b) {
                      CborReader r(b);
                      return same(decode(r), value, [](const T&) { return std::string("?"); });
                    }};
}

class ByteVectorTest : public testing::TestWithParam<VectorCase> {};

TEST_P(ByteVectorTest, EncodesToTheBytesAndDecodesBack) {
  const auto& c = GetParam();
  EXPECT_EQ(to_hex(c.encode()), to_hex(from_hex(c.hex)));
  const auto bytes = from_hex(c.hex);
  EXPECT_TRUE(c.decodes_back(bytes));
}

const std::string kContentAbc = "A2 00 63 61 62 63 03 80";

INSTANTIATE_TEST_SUITE_P(
    Vectors, ByteVectorTest,
    testing::Values(
        message_case("Ping", Ping{}, "82 09 80"), message_case("Pong", Pong{}, "82 0A 80"),
        message_case("Goodbye", Goodbye{}, "82 0B 80"),
        message_case("InputEnabledTrue", InputEnabledMessage{true}, "82 08 81 A1 00 F5"),
        message_case("MouseMove", MouseMoveEvent{-5, 3, 1000},
                     "82 03 81 A3 00 24 01 03 02 19 03 E8"),
        message_case("SwitchTo", SwitchMessage{7, 1920, -40},
                     "82 05 81 A3 00 07 01 19 07 80 02 38 27"),
        message_case("KeyDownWithUsage", InputEvent{KeyDown{30, 4}},
                     "82 02 81 82 00 A2 00 18 1E 01 04"),
        message_case("KeyUpWithoutUsage", InputEvent{KeyUp{0xE048, std::nullopt}},
                     "82 02 81 82 01 A1 00 19 E0 48"),
        message_case("ButtonDownLeft", InputEvent{MouseButtonDown{MouseButton::left()}},
                     "82 02 81 82 02 A1 00 82 00 80"),
        message_case("ButtonUpOther9", InputEvent{MouseButtonUp{MouseButton::other(9)}},
                     "82 02 81 82 03 A1 00 82 05 81 09"),
        message_case("Scroll", InputEvent{Scroll{0.0, -1.0}},
                     "82 02 81 82 04 A2 00 FB 00 00 00 00 00 00 00 00 01 FB BF F0 00 00 00 00 "
                     "00 00"),
        message_case("MonitorUpdateEmpty", MonitorUpdateMessage{1, {}}, "82 06 81 A2 00 01 01 80"),
        message_case("Notice", NoticeMessage{"abc", ""}, "82 0C 81 A2 00 63 61 62 63 01 60"),
        message_case("PointerHeldNoCursor", PointerHeldMessage{true, std::nullopt, std::nullopt},
                     "82 10 81 A1 00 F5"),
        message_case("PointerHeldAtCursor", PointerHeldMessage{false, 10, 20},
                     "82 10 81 A3 00 F4 01 0A 02 14"),
        message_case("PointerKept", PointerKeptMessage{false}, "82 12 81 A1 00 F4"),
        message_case("TopologyUpdateEmpty", TopologyUpdateMessage{},
                     "82 07 81 A1 00 A2 00 80 01 80"),
        message_case("ClipboardChunk", ClipboardChunk{1, 8, 0, from_hex(kContentAbc)},
                     "82 04 81 A4 00 01 01 08 02 00 03 48 " + kContentAbc),
        message_case("DataOpenFetch", DataOpen{5, DataFetch{7}},
                     "82 0D 81 A2 00 05 01 82 00 A1 00 07"),
        message_case("DataOpenServe", DataOpen{5, DataServe{9}},
                     "82 0D 81 A2 00 05 01 82 01 A1 00 09"),
        message_case("ServeOffer", ServeOfferMessage{7, 9}, "82 0E 81 A2 00 07 01 09"),
        message_case("PairingNonce", PairingNonceMessage{{1, 2}}, "82 0F 81 A1 00 42 01 02"),
        message_case("HelloWithoutCommitment",
                     HelloMessage{2,
                                  "a",
                                  {MonitorInfo{MonitorId{1}, "P", 0, -1, 1920, 1080, 1.0}},
                                  "0.9.6",
                                  {"x"},
                                  std::nullopt},
                     "82 00 81 A5 00 02 01 61 61 02 81 A7 00 01 01 61 50 02 00 03 20 04 19 07 80 "
                     "05 19 04 38 06 FB 3F F0 00 00 00 00 00 00 03 65 30 2E 39 2E 36 04 81 61 78"),
        message_case("HelloWithCommitment",
                     HelloMessage{2, "a", {}, "0.9.6", {}, std::vector<std::uint8_t>{0xAB}},
                     "82 00 81 A6 00 02 01 61 61 02 80 03 65 30 2E 39 2E 36 04 80 05 41 AB"),
        message_case("Welcome", WelcomeMessage{0, "s", {}, "0.9.6", {}},
                     "82 01 81 A5 00 00 01 61 73 02 80 03 65 30 2E 39 2E 36 04 80"),
        data_case("Request", DataRequest{7, 0, 0, 65536},
                  "82 00 A4 00 07 01 00 02 00 03 1A 00 01 00 00"),
        data_case("Ready", DataReady{65536}, "82 01 A1 00 1A 00 01 00 00"),
        data_case("Refused", DataRefused{"x"}, "82 02 A1 00 61 78"),
        content_case("ContentTextOnly", ClipboardContent{"abc", {}, {}, {}, {}}, kContentAbc),
        record_case("FolderEntry", ClipboardFile{"docs", std::nullopt, std::nullopt},
                    "A1 00 64 64 6F 63 73", [](CborReader& r) { return decode_clipboard_file(r); }),
        record_case("FileEntryWithBytes",
                    ClipboardFile{"a.txt", 3, std::vector<std::uint8_t>{'a', 'b', 'c'}},
                    "A3 00 65 61 2E 74 78 74 01 03 02 43 61 62 63",
                    [](CborReader& r) { return decode_clipboard_file(r); }),
        record_case("TopologyPayloadEmpty", TopologyUpdateMessage{}, "A1 00 A2 00 80 01 80",
                    [](CborReader& r) { return decode_topology_update_message(r); }),
        record_case("SnapshotMachineWithoutInputEnabled",
                    TopologySnapshotMachine{"m", "n", true, "s", std::nullopt, {}},
                    "A5 00 61 6D 01 61 6E 02 F5 03 61 73 05 80",
                    [](CborReader& r) { return decode_topology_snapshot_machine(r); }),
        record_case("SnapshotMonitorAbsent",
                    TopologySnapshotMonitor{"i", "n", "m", 0, 0, 1, 1, 1.5, false, true},
                    "AA 00 61 69 01 61 6E 02 61 6D 03 00 04 00 05 01 06 01 07 FB 3F F8 00 00 00 "
                    "00 00 00 08 F4 09 F5",
                    [](CborReader& r) { return decode_topology_snapshot_monitor(r); })),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::core::protocol
