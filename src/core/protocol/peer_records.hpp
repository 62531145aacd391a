#pragma once

// The records that travel between two daemons: message payloads, the
// clipboard content and the data-connection messages. Each field's position
// in its declaration is its key on the wire.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/ids.hpp"
#include "core/input_event.hpp"

namespace velkaro::core::protocol {

// One display as a peer announces it.
struct MonitorInfo {
  MonitorId id;
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;  // 1.0 is 100 %
  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

struct HelloMessage {
  MachineId machine_id = 0;
  std::string machine_name;
  std::vector<MonitorInfo> monitors;
  std::string app_version;
  std::vector<std::string> features;
  std::optional<std::vector<std::uint8_t>> pairing_commitment;
  friend bool operator==(const HelloMessage&, const HelloMessage&) = default;
};

struct WelcomeMessage {
  MachineId machine_id = 0;
  std::string machine_name;
  std::vector<MonitorInfo> monitors;
  std::string app_version;
  std::vector<std::string> features;
  friend bool operator==(const WelcomeMessage&, const WelcomeMessage&) = default;
};

struct PairingNonceMessage {
  std::vector<std::uint8_t> nonce;
  friend bool operator==(const PairingNonceMessage&, const PairingNonceMessage&) = default;
};

struct SwitchMessage {
  MachineId to_machine = 0;
  std::int32_t cursor_x = 0;
  std::int32_t cursor_y = 0;
  friend bool operator==(const SwitchMessage&, const SwitchMessage&) = default;
};

struct MonitorUpdateMessage {
  MachineId machine_id = 0;
  std::vector<MonitorInfo> monitors;
  friend bool operator==(const MonitorUpdateMessage&, const MonitorUpdateMessage&) = default;
};

struct InputEnabledMessage {
  bool enabled = false;
  friend bool operator==(const InputEnabledMessage&, const InputEnabledMessage&) = default;
};

struct NoticeMessage {
  std::string title;
  std::string body;
  friend bool operator==(const NoticeMessage&, const NoticeMessage&) = default;
};

struct PointerHeldMessage {
  bool held = false;
  std::optional<std::int32_t> cursor_x;
  std::optional<std::int32_t> cursor_y;
  friend bool operator==(const PointerHeldMessage&, const PointerHeldMessage&) = default;
};

struct PointerKeptMessage {
  bool kept = false;
  friend bool operator==(const PointerKeptMessage&, const PointerKeptMessage&) = default;
};

struct Ping {
  friend bool operator==(Ping, Ping) = default;
};
struct Pong {
  friend bool operator==(Pong, Pong) = default;
};
struct Goodbye {
  friend bool operator==(Goodbye, Goodbye) = default;
};

// The layout as the server sends it to its clients, named by text identifiers.
struct TopologySnapshotMonitor {
  std::string id;
  std::string name;
  std::string machine_id;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
  bool is_primary = false;
  std::optional<bool> absent;
  friend bool operator==(const TopologySnapshotMonitor&, const TopologySnapshotMonitor&) = default;
};

struct TopologySnapshotMachine {
  std::string id;
  std::string name;
  bool is_local = false;
  std::string status;
  std::optional<bool> input_enabled;
  std::vector<TopologySnapshotMonitor> monitors;
  friend bool operator==(const TopologySnapshotMachine&, const TopologySnapshotMachine&) = default;
};

// A link between two display edges; edges are "top", "bottom", "left" or
// "right", carried unchecked.
struct TopologySnapshotConnection {
  std::string from_monitor;
  std::string from_edge;
  std::string to_monitor;
  std::string to_edge;
  friend bool operator==(const TopologySnapshotConnection&,
                         const TopologySnapshotConnection&) = default;
};

struct TopologySnapshot {
  std::vector<TopologySnapshotMachine> machines;
  std::vector<TopologySnapshotConnection> connections;
  friend bool operator==(const TopologySnapshot&, const TopologySnapshot&) = default;
};

struct TopologyUpdateMessage {
  TopologySnapshot topology;
  friend bool operator==(const TopologyUpdateMessage&, const TopologyUpdateMessage&) = default;
};

// One piece of an encoded ClipboardContent, at most 65,536 bytes.
struct ClipboardChunk {
  std::uint64_t id = 0;      // the sender's number for the transfer
  std::uint32_t total = 0;   // length of the whole encoded content
  std::uint32_t offset = 0;  // position of `data` in the whole content
  std::vector<std::uint8_t> data;
  friend bool operator==(const ClipboardChunk&, const ClipboardChunk&) = default;
};

struct ClipboardImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> png;
  friend bool operator==(const ClipboardImage&, const ClipboardImage&) = default;
};

// A file (with a size, also 0) or a folder (without one). `path` is the
// entry's names within the copy separated by "/".
struct ClipboardFile {
  std::string path;
  std::optional<std::uint64_t> size;
  std::optional<std::vector<std::uint8_t>> contents;
  friend bool operator==(const ClipboardFile&, const ClipboardFile&) = default;
};

struct ClipboardContent {
  std::optional<std::string> text;
  std::optional<std::string> html;
  std::optional<ClipboardImage> image;
  std::vector<ClipboardFile> files;
  // Set when the files' bytes are fetched later over data connections.
  std::optional<std::uint64_t> offer;
  friend bool operator==(const ClipboardContent&, const ClipboardContent&) = default;
};

// What a data connection is for.
struct DataFetch {
  std::uint64_t offer = 0;
  friend bool operator==(DataFetch, DataFetch) = default;
};
struct DataServe {
  std::uint64_t token = 0;
  friend bool operator==(DataServe, DataServe) = default;
};
using DataPurpose = std::variant<DataFetch, DataServe>;

// The first message on every data connection.
struct DataOpen {
  MachineId machine_id = 0;
  DataPurpose purpose;
  friend bool operator==(const DataOpen&, const DataOpen&) = default;
};

struct ServeOfferMessage {
  std::uint64_t offer = 0;
  std::uint64_t token = 0;
  friend bool operator==(ServeOfferMessage, ServeOfferMessage) = default;
};

// The messages after DataOpen on a data connection.
struct DataRequest {
  std::uint64_t offer = 0;
  std::uint32_t file = 0;  // index into the offer's list of entries
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  friend bool operator==(DataRequest, DataRequest) = default;
};
// Exactly `length` unframed bytes of the file follow this message.
struct DataReady {
  std::uint64_t length = 0;
  friend bool operator==(DataReady, DataReady) = default;
};
struct DataRefused {
  std::string reason;
  friend bool operator==(const DataRefused&, const DataRefused&) = default;
};
using DataMessage = std::variant<DataRequest, DataReady, DataRefused>;

}  // namespace velkaro::core::protocol
