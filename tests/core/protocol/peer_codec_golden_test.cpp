// The bytes and diagnostic text of every kind of peer record, held in
// peer_codec_golden.txt: each value here must encode to exactly the file's
// bytes, the file's bytes must decode back to the value, and the value must
// read as the file's text. Beside each value's bytes the file keeps a digest
// of what the decoder makes of every one-byte change and every truncation of
// them (the value's text or the whole failure), so a decoder that accepts,
// refuses or words a failure differently shows here too. The file was written
// by the codec this one replaces.
//
// To write the file anew (only after a deliberate change of the encoding):
//   VELKARO_WRITE_GOLDEN=tests/core/protocol/peer_codec_golden.txt
//     core_protocol_test --gtest_filter='PeerCodecGolden*'

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "build_paths.hpp"
#include "core/protocol/clipboard_content.hpp"
#include "core/protocol/data_message.hpp"
#include "core/protocol/message.hpp"
#include "core/protocol/message_text.hpp"
#include "hex.hpp"

namespace velkaro::core::protocol {
namespace {

// Texts of larger values are left out of the file: their bytes say it all.
constexpr std::size_t kTextLimit = 4096;

struct GoldenCase {
  std::string name;
  std::function<std::vector<std::uint8_t>()> encode;
  std::function<testing::AssertionResult(std::span<const std::uint8_t>)> decodes_back;
  std::function<std::string()> text;
  // What the decoder makes of any bytes, as text.
  std::function<std::string(std::span<const std::uint8_t>)> outcome;
};

template <typename T>
std::string outcome_of(const WireResult<T>& decoded) {
  if (decoded) return "ok " + diagnostic_text(*decoded);
  const auto& e = decoded.error();
  return "error " + std::to_string(static_cast<int>(e.kind)) + " " + std::to_string(e.number) +
         " " + (e.position ? std::to_string(*e.position) : "-") + " " + e.found + " " + e.detail +
         " " + e.text();
}

template <typename T>
testing::AssertionResult same(const WireResult<T>& decoded, const T& expected) {
  if (!decoded) return testing::AssertionFailure() << decoded.error().text();
  if (!(*decoded == expected)) {
    return testing::AssertionFailure()
           << "decoded " << diagnostic_text(*decoded) << ", expected " << diagnostic_text(expected);
  }
  return testing::AssertionSuccess();
}

GoldenCase message(std::string name, Message m) {
  return {std::move(name), [m] { return encode_message(m); },
          [m](std::span<const std::uint8_t> b) { return same(decode_message(b), m); },
          [m] { return diagnostic_text(m); },
          [](std::span<const std::uint8_t> b) { return outcome_of(decode_message(b)); }};
}

GoldenCase data(std::string name, DataMessage m) {
  return {std::move(name), [m] { return encode_data_message(m); },
          [m](std::span<const std::uint8_t> b) { return same(decode_data_message(b), m); },
          [m] { return diagnostic_text(m); },
          [](std::span<const std::uint8_t> b) { return outcome_of(decode_data_message(b)); }};
}

GoldenCase content(std::string name, ClipboardContent c) {
  return {std::move(name), [c] { return encode_clipboard_content(c); },
          [c](std::span<const std::uint8_t> b) { return same(decode_clipboard_content(b), c); },
          [c] { return diagnostic_text(c); },
          [](std::span<const std::uint8_t> b) { return outcome_of(decode_clipboard_content(b)); }};
}

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return out;
}

constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr auto kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr auto kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr auto kI32Max = std::numeric_limits<std::int32_t>::max();

MonitorInfo monitor_small() { return {MonitorId{1}, "P", 0, -1, 1920, 1080, 1.0}; }
MonitorInfo monitor_large() {
  return {MonitorId{kU64Max}, std::string(300, 'm'), kI32Min, kI32Max, kU32Max, kU32Max, 2.5};
}

std::vector<std::string> many_features() {
  std::vector<std::string> out;
  for (int i = 0; i < 30; ++i) out.push_back("feature-" + std::to_string(i));
  return out;
}

TopologySnapshot full_topology() {
  TopologySnapshotMonitor a{"m1", "Left", "pc", -1920, 0, 1920, 1080, 1.25, true, std::nullopt};
  TopologySnapshotMonitor b{"m2", "Right", "laptop", 0, 0, 2560, 1440, 2.0, false, true};
  TopologySnapshotMonitor c{"m3", "", "laptop", kI32Max, kI32Min, kU32Max, 0, 1.0, false, false};
  TopologySnapshotMachine pc{"pc", "Desk PC", true, "online", std::nullopt, {a}};
  TopologySnapshotMachine laptop{"laptop", "Laptop", false, "offline", false, {b, c}};
  TopologySnapshotMachine idle{"idle", "", false, "", true, {}};
  return {{pc, laptop, idle},
          {{"m1", "right", "m2", "left"}, {"m2", "bottom", "m3", "top"}, {"", "", "", ""}}};
}

std::vector<GoldenCase> cases() {
  std::vector<GoldenCase> c;
  c.push_back(message("Ping", Ping{}));
  c.push_back(message("Pong", Pong{}));
  c.push_back(message("Goodbye", Goodbye{}));

  c.push_back(message("Hello/empty", HelloMessage{0, "", {}, "", {}, std::nullopt}));
  c.push_back(message("Hello/one-monitor",
                      HelloMessage{2, "a", {monitor_small()}, "0.9.6", {"x"}, std::nullopt}));
  c.push_back(message("Hello/commitment-empty",
                      HelloMessage{2, "a", {}, "0.9.6", {}, std::vector<std::uint8_t>{}}));
  c.push_back(message("Hello/full", HelloMessage{kU64Max,
                                                 "desk \"pc\"\n\t\x1b\xc2\x85 \xc3\xa9",
                                                 {monitor_small(), monitor_large()},
                                                 "1.2.3-beta",
                                                 many_features(),
                                                 pattern(32)}));
  c.push_back(message("Welcome/empty", WelcomeMessage{0, "", {}, "", {}}));
  c.push_back(message(
      "Welcome/full",
      WelcomeMessage{
          7, "server", {monitor_large(), monitor_small()}, "0.9.6", {"answers-ping", "pairing"}}));

  c.push_back(message("Input/KeyDown/usage", InputEvent{KeyDown{30, 4}}));
  c.push_back(message("Input/KeyDown/no-usage", InputEvent{KeyDown{0, std::nullopt}}));
  c.push_back(message("Input/KeyDown/max", InputEvent{KeyDown{kU32Max, 0xFFFF}}));
  c.push_back(message("Input/KeyUp/usage", InputEvent{KeyUp{0xE048, 0x52}}));
  c.push_back(message("Input/KeyUp/no-usage", InputEvent{KeyUp{0xE048, std::nullopt}}));
  const std::pair<const char*, MouseButton> buttons[] = {
      {"Left", MouseButton::left()},       {"Right", MouseButton::right()},
      {"Middle", MouseButton::middle()},   {"Back", MouseButton::back()},
      {"Forward", MouseButton::forward()}, {"Other0", MouseButton::other(0)},
      {"Other9", MouseButton::other(9)},   {"Other255", MouseButton::other(255)}};
  for (const auto& [name, button] : buttons) {
    c.push_back(
        message(std::string("Input/MouseButtonDown/") + name, InputEvent{MouseButtonDown{button}}));
    c.push_back(
        message(std::string("Input/MouseButtonUp/") + name, InputEvent{MouseButtonUp{button}}));
  }
  c.push_back(message("Input/Scroll/small", InputEvent{Scroll{0.0, -1.0}}));
  c.push_back(message("Input/Scroll/extremes",
                      InputEvent{Scroll{std::numeric_limits<double>::max(), -0.0}}));
  c.push_back(message("Input/Scroll/infinite",
                      InputEvent{Scroll{std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity()}}));
  c.push_back(message("Input/Scroll/tiny", InputEvent{Scroll{5e-324, 0.1}}));

  c.push_back(message("MouseMove/small", MouseMoveEvent{-5, 3, 1000}));
  c.push_back(message("MouseMove/zero", MouseMoveEvent{0, 0, 0}));
  c.push_back(message("MouseMove/extremes", MouseMoveEvent{kI32Min, kI32Max, kU64Max}));

  c.push_back(message("Clipboard/empty", ClipboardChunk{0, 0, 0, {}}));
  c.push_back(message("Clipboard/small", ClipboardChunk{1, 8, 0, pattern(8)}));
  c.push_back(message("Clipboard/largest-chunk",
                      ClipboardChunk{kU64Max, kU32Max, kU32Max - 65536, pattern(65536)}));

  c.push_back(message("SwitchTo/small", SwitchMessage{7, 1920, -40}));
  c.push_back(message("SwitchTo/extremes", SwitchMessage{kU64Max, kI32Min, kI32Max}));

  c.push_back(message("MonitorUpdate/empty", MonitorUpdateMessage{1, {}}));
  c.push_back(
      message("MonitorUpdate/two", MonitorUpdateMessage{9, {monitor_small(), monitor_large()}}));

  c.push_back(message("TopologyUpdate/empty", TopologyUpdateMessage{}));
  c.push_back(message("TopologyUpdate/full", TopologyUpdateMessage{full_topology()}));

  c.push_back(message("InputEnabled/true", InputEnabledMessage{true}));
  c.push_back(message("InputEnabled/false", InputEnabledMessage{false}));

  c.push_back(message("Notice/empty", NoticeMessage{"", ""}));
  c.push_back(message("Notice/small", NoticeMessage{"abc", "def"}));
  c.push_back(
      message("Notice/escapes",
              NoticeMessage{"a\"b\\c\r\n", std::string("\0\x7f\xc2\x9f z\xe2\x82\xac", 9)}));
  c.push_back(message("Notice/long", NoticeMessage{std::string(23, 't'), std::string(300, 'b')}));

  c.push_back(message("DataOpen/Fetch", DataOpen{5, DataFetch{7}}));
  c.push_back(message("DataOpen/Serve", DataOpen{5, DataServe{9}}));
  c.push_back(message("DataOpen/max", DataOpen{kU64Max, DataServe{kU64Max}}));

  c.push_back(message("ServeOffer/small", ServeOfferMessage{7, 9}));
  c.push_back(message("ServeOffer/max", ServeOfferMessage{kU64Max, kU64Max}));

  c.push_back(message("PairingNonce/empty", PairingNonceMessage{{}}));
  c.push_back(message("PairingNonce/32", PairingNonceMessage{pattern(32)}));

  c.push_back(
      message("PointerHeld/no-cursor", PointerHeldMessage{true, std::nullopt, std::nullopt}));
  c.push_back(message("PointerHeld/cursor", PointerHeldMessage{false, 10, 20}));
  c.push_back(message("PointerHeld/only-x", PointerHeldMessage{true, -3, std::nullopt}));
  c.push_back(message("PointerHeld/only-y", PointerHeldMessage{true, std::nullopt, kI32Min}));

  c.push_back(message("PointerKept/true", PointerKeptMessage{true}));
  c.push_back(message("PointerKept/false", PointerKeptMessage{false}));

  c.push_back(data("Data/Request/small", DataRequest{7, 0, 0, 65536}));
  c.push_back(data("Data/Request/max", DataRequest{kU64Max, kU32Max, kU64Max, kU64Max}));
  c.push_back(data("Data/Ready/zero", DataReady{0}));
  c.push_back(data("Data/Ready/max", DataReady{kU64Max}));
  c.push_back(data("Data/Refused/empty", DataRefused{""}));
  c.push_back(data("Data/Refused/reason", DataRefused{"no such offer"}));

  c.push_back(content("Content/empty", ClipboardContent{}));
  c.push_back(content("Content/text", ClipboardContent{"abc", std::nullopt, std::nullopt, {}, {}}));
  c.push_back(
      content("Content/image-empty-png",
              ClipboardContent{std::nullopt, std::nullopt, ClipboardImage{0, 0, {}}, {}, {}}));
  c.push_back(content(
      "Content/full",
      ClipboardContent{"text",
                       "<b>html</b>",
                       ClipboardImage{640, 480, pattern(40)},
                       {ClipboardFile{"folder", std::nullopt, std::nullopt},
                        ClipboardFile{"folder/a.txt", 3, std::vector<std::uint8_t>{'a', 'b', 'c'}},
                        ClipboardFile{"folder/empty", 0, std::vector<std::uint8_t>{}},
                        ClipboardFile{"big.bin", kU64Max, std::nullopt}},
                       kU64Max}));
  c.push_back(content(
      "Content/offer-only",
      ClipboardContent{
          std::nullopt, std::nullopt, std::nullopt, {ClipboardFile{"x", 1, std::nullopt}}, 42}));
  return c;
}

// Values this long or shorter have their changed forms digested.
constexpr std::size_t kChangedLimit = 256;

// FNV-1a of the outcomes of every truncation of `bytes` and of every byte
// replaced by each of a few bytes that start items of another type.
std::string changed_digest(const GoldenCase& c, const std::vector<std::uint8_t>& bytes) {
  static constexpr std::uint8_t kReplacements[] = {0x00, 0x18, 0x20, 0x41, 0x60,
                                                   0x80, 0xA0, 0xF5, 0xF6, 0xFF};
  std::uint64_t hash = 0xCBF29CE484222325;
  auto add = [&](std::span<const std::uint8_t> changed) {
    for (unsigned char ch : c.outcome(changed) + '\n') hash = (hash ^ ch) * 0x100000001B3;
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    add(std::span(bytes).first(i));
    auto changed = bytes;
    for (std::uint8_t replacement : kReplacements) {
      changed[i] = replacement;
      add(changed);
    }
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

struct GoldenEntry {
  std::string bytes;
  std::optional<std::string> text;
  std::optional<std::string> changed;
};

const std::string kFile = "tests/core/protocol/peer_codec_golden.txt";

// Blocks of "name: ", "bytes: " and an optional "text: " line, separated by
// blank lines; lines starting with '#' are comments.
std::map<std::string, GoldenEntry> read_golden(const std::string& path) {
  std::map<std::string, GoldenEntry> entries;
  std::ifstream in(path);
  std::string line;
  std::string name;
  while (std::getline(in, line)) {
    if (line.starts_with("name: ")) {
      name = line.substr(6);
      entries[name];
    } else if (line.starts_with("bytes: ")) {
      entries[name].bytes = line.substr(7);
    } else if (line.starts_with("text: ")) {
      entries[name].text = line.substr(6);
    } else if (line.starts_with("changed: ")) {
      entries[name].changed = line.substr(9);
    }
  }
  return entries;
}

void write_golden(const std::string& path, const std::vector<GoldenCase>& all) {
  std::ofstream out(path);
  out << "# Peer records and their bytes on the wire, one block each; written by\n"
         "# peer_codec_golden_test.cpp. Texts of values over "
      << kTextLimit
      << " bytes are left out; `changed` digests\n"
         "# the decoder's outcomes for the changed forms of values up to "
      << kChangedLimit << " bytes.\n";
  for (const auto& c : all) {
    const auto bytes = c.encode();
    out << "\nname: " << c.name << "\nbytes: " << to_hex(bytes) << '\n';
    if (bytes.size() <= kTextLimit) out << "text: " << c.text() << '\n';
    if (bytes.size() <= kChangedLimit) out << "changed: " << changed_digest(c, bytes) << '\n';
  }
}

TEST(PeerCodecGolden, EveryRecordEncodesToTheFileAndDecodesBack) {
  const auto all = cases();
  if (const char* target = std::getenv("VELKARO_WRITE_GOLDEN")) write_golden(target, all);
  const auto golden = read_golden(build_paths::source_dir() + "/" + kFile);
  ASSERT_FALSE(golden.empty()) << "cannot read " << kFile;

  std::set<std::string> names;
  for (const auto& c : all) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(names.insert(c.name).second) << "two cases named " << c.name;
    const auto it = golden.find(c.name);
    ASSERT_NE(it, golden.end()) << "not in " << kFile;
    const auto& entry = it->second;
    EXPECT_EQ(to_hex(c.encode()), entry.bytes);
    EXPECT_TRUE(c.decodes_back(from_hex(entry.bytes)));
    if (entry.text) {
      EXPECT_EQ(c.text(), *entry.text);
    } else {
      EXPECT_GT(from_hex(entry.bytes).size(), kTextLimit) << "text missing from " << kFile;
    }
    const auto bytes = from_hex(entry.bytes);
    if (entry.changed) {
      EXPECT_EQ(changed_digest(c, bytes), *entry.changed)
          << "the decoder answers differently to changed forms of these bytes";
    } else {
      EXPECT_GT(bytes.size(), kChangedLimit) << "digest missing from " << kFile;
    }
  }
  for (const auto& [name, entry] : golden) {
    EXPECT_TRUE(names.contains(name)) << name << " is in " << kFile << " but has no case";
  }
}

}  // namespace
}  // namespace velkaro::core::protocol
