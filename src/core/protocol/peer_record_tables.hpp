#pragma once

// The field table of every peer record, in wire order: a field's position is
// its key. Read by the CBOR codec and by the diagnostic text.

#include "core/protocol/peer_records.hpp"
#include "core/protocol/record_table.hpp"

namespace velkaro::core::protocol {

// ---- input ----

template <>
struct RecordTraits<KeyDown> {
  static constexpr std::string_view kName = "KeyDown";
  static constexpr auto kFields =
      std::tuple{required("scancode", &KeyDown::scancode), optional("usage", &KeyDown::usage)};
};
template <>
struct RecordTraits<KeyUp> {
  static constexpr std::string_view kName = "KeyUp";
  static constexpr auto kFields =
      std::tuple{required("scancode", &KeyUp::scancode), optional("usage", &KeyUp::usage)};
};
template <>
struct RecordTraits<MouseButtonDown> {
  static constexpr std::string_view kName = "MouseButtonDown";
  static constexpr auto kFields = std::tuple{required("button", &MouseButtonDown::button)};
};
template <>
struct RecordTraits<MouseButtonUp> {
  static constexpr std::string_view kName = "MouseButtonUp";
  static constexpr auto kFields = std::tuple{required("button", &MouseButtonUp::button)};
};
template <>
struct RecordTraits<Scroll> {
  static constexpr std::string_view kName = "Scroll";
  static constexpr auto kFields =
      std::tuple{required("delta_x", &Scroll::delta_x), required("delta_y", &Scroll::delta_y)};
};
template <>
struct VariantTraits<InputEvent> {
  static constexpr std::string_view kName = "InputEvent";
};

template <>
struct RecordTraits<MouseMoveEvent> {
  static constexpr std::string_view kName = "MouseMoveEvent";
  static constexpr auto kFields =
      std::tuple{required("dx", &MouseMoveEvent::dx), required("dy", &MouseMoveEvent::dy),
                 required("timestamp_ms", &MouseMoveEvent::timestamp_ms)};
};

// ---- session ----

template <>
struct RecordTraits<MonitorInfo> {
  static constexpr std::string_view kName = "MonitorInfo";
  static constexpr auto kFields =
      std::tuple{required("id", &MonitorInfo::id),       required("name", &MonitorInfo::name),
                 required("x", &MonitorInfo::x),         required("y", &MonitorInfo::y),
                 required("width", &MonitorInfo::width), required("height", &MonitorInfo::height),
                 scale("scale", &MonitorInfo::scale)};
};

template <>
struct RecordTraits<HelloMessage> {
  static constexpr std::string_view kName = "HelloMessage";
  static constexpr auto kFields =
      std::tuple{machine("machine_id", &HelloMessage::machine_id),
                 required("machine_name", &HelloMessage::machine_name),
                 required("monitors", &HelloMessage::monitors),
                 required("app_version", &HelloMessage::app_version),
                 required("features", &HelloMessage::features),
                 optional_bytes("pairing_commitment", &HelloMessage::pairing_commitment)};
};

template <>
struct RecordTraits<WelcomeMessage> {
  static constexpr std::string_view kName = "WelcomeMessage";
  static constexpr auto kFields =
      std::tuple{machine("machine_id", &WelcomeMessage::machine_id),
                 required("machine_name", &WelcomeMessage::machine_name),
                 required("monitors", &WelcomeMessage::monitors),
                 required("app_version", &WelcomeMessage::app_version),
                 required("features", &WelcomeMessage::features)};
};

template <>
struct RecordTraits<PairingNonceMessage> {
  static constexpr std::string_view kName = "PairingNonceMessage";
  static constexpr auto kFields = std::tuple{bytes("nonce", &PairingNonceMessage::nonce)};
};

template <>
struct RecordTraits<SwitchMessage> {
  static constexpr std::string_view kName = "SwitchMessage";
  static constexpr auto kFields = std::tuple{machine("to_machine", &SwitchMessage::to_machine),
                                             required("cursor_x", &SwitchMessage::cursor_x),
                                             required("cursor_y", &SwitchMessage::cursor_y)};
};

template <>
struct RecordTraits<MonitorUpdateMessage> {
  static constexpr std::string_view kName = "MonitorUpdateMessage";
  static constexpr auto kFields =
      std::tuple{machine("machine_id", &MonitorUpdateMessage::machine_id),
                 required("monitors", &MonitorUpdateMessage::monitors)};
};

template <>
struct RecordTraits<InputEnabledMessage> {
  static constexpr std::string_view kName = "InputEnabledMessage";
  static constexpr auto kFields = std::tuple{required("enabled", &InputEnabledMessage::enabled)};
};

template <>
struct RecordTraits<NoticeMessage> {
  static constexpr std::string_view kName = "NoticeMessage";
  static constexpr auto kFields =
      std::tuple{required("title", &NoticeMessage::title), required("body", &NoticeMessage::body)};
};

template <>
struct RecordTraits<PointerHeldMessage> {
  static constexpr std::string_view kName = "PointerHeldMessage";
  static constexpr auto kFields = std::tuple{required("held", &PointerHeldMessage::held),
                                             optional("cursor_x", &PointerHeldMessage::cursor_x),
                                             optional("cursor_y", &PointerHeldMessage::cursor_y)};
};

template <>
struct RecordTraits<PointerKeptMessage> {
  static constexpr std::string_view kName = "PointerKeptMessage";
  static constexpr auto kFields = std::tuple{required("kept", &PointerKeptMessage::kept)};
};

// ---- topology snapshot ----

template <>
struct RecordTraits<TopologySnapshotMonitor> {
  using M = TopologySnapshotMonitor;
  static constexpr std::string_view kName = "TopologySnapshotMonitor";
  static constexpr auto kFields = std::tuple{required("id", &M::id),
                                             required("name", &M::name),
                                             required("machine_id", &M::machine_id),
                                             required("x", &M::x),
                                             required("y", &M::y),
                                             required("width", &M::width),
                                             required("height", &M::height),
                                             scale("scale", &M::scale),
                                             required("is_primary", &M::is_primary),
                                             optional("absent", &M::absent)};
};

template <>
struct RecordTraits<TopologySnapshotMachine> {
  using M = TopologySnapshotMachine;
  static constexpr std::string_view kName = "TopologySnapshotMachine";
  static constexpr auto kFields = std::tuple{required("id", &M::id),
                                             required("name", &M::name),
                                             required("is_local", &M::is_local),
                                             required("status", &M::status),
                                             optional("input_enabled", &M::input_enabled),
                                             required("monitors", &M::monitors)};
};

template <>
struct RecordTraits<TopologySnapshotConnection> {
  using C = TopologySnapshotConnection;
  static constexpr std::string_view kName = "TopologySnapshotConnection";
  static constexpr auto kFields =
      std::tuple{required("from_monitor", &C::from_monitor), required("from_edge", &C::from_edge),
                 required("to_monitor", &C::to_monitor), required("to_edge", &C::to_edge)};
};

template <>
struct RecordTraits<TopologySnapshot> {
  static constexpr std::string_view kName = "TopologySnapshot";
  static constexpr auto kFields =
      std::tuple{required("machines", &TopologySnapshot::machines),
                 required("connections", &TopologySnapshot::connections)};
};

template <>
struct RecordTraits<TopologyUpdateMessage> {
  static constexpr std::string_view kName = "TopologyUpdateMessage";
  static constexpr auto kFields =
      std::tuple{required("topology", &TopologyUpdateMessage::topology)};
};

// ---- clipboard ----

template <>
struct RecordTraits<ClipboardChunk> {
  static constexpr std::string_view kName = "ClipboardChunk";
  static constexpr auto kFields =
      std::tuple{required("id", &ClipboardChunk::id), required("total", &ClipboardChunk::total),
                 required("offset", &ClipboardChunk::offset), bytes("data", &ClipboardChunk::data)};
};

template <>
struct RecordTraits<ClipboardImage> {
  static constexpr std::string_view kName = "ClipboardImage";
  static constexpr auto kFields =
      std::tuple{required("width", &ClipboardImage::width),
                 required("height", &ClipboardImage::height), bytes("png", &ClipboardImage::png)};
};

template <>
struct RecordTraits<ClipboardFile> {
  static constexpr std::string_view kName = "ClipboardFile";
  static constexpr auto kFields =
      std::tuple{required("path", &ClipboardFile::path), optional("size", &ClipboardFile::size),
                 optional_bytes("contents", &ClipboardFile::contents)};
};

template <>
struct RecordTraits<ClipboardContent> {
  using C = ClipboardContent;
  static constexpr std::string_view kName = "ClipboardContent";
  static constexpr auto kFields = std::tuple{
      optional("text", &C::text), optional("html", &C::html), optional("image", &C::image),
      required("files", &C::files), optional("offer", &C::offer)};
};

// ---- data connections ----

template <>
struct RecordTraits<DataFetch> {
  static constexpr std::string_view kName = "Fetch";
  static constexpr auto kFields = std::tuple{required("offer", &DataFetch::offer)};
};
template <>
struct RecordTraits<DataServe> {
  static constexpr std::string_view kName = "Serve";
  static constexpr auto kFields = std::tuple{required("token", &DataServe::token)};
};
template <>
struct VariantTraits<DataPurpose> {
  static constexpr std::string_view kName = "DataPurpose";
};

template <>
struct RecordTraits<DataOpen> {
  static constexpr std::string_view kName = "DataOpen";
  static constexpr auto kFields = std::tuple{machine("machine_id", &DataOpen::machine_id),
                                             required("purpose", &DataOpen::purpose)};
};

template <>
struct RecordTraits<ServeOfferMessage> {
  static constexpr std::string_view kName = "ServeOfferMessage";
  static constexpr auto kFields = std::tuple{required("offer", &ServeOfferMessage::offer),
                                             required("token", &ServeOfferMessage::token)};
};

template <>
struct RecordTraits<DataRequest> {
  static constexpr std::string_view kName = "Request";
  static constexpr auto kFields =
      std::tuple{required("offer", &DataRequest::offer), required("file", &DataRequest::file),
                 required("offset", &DataRequest::offset), required("size", &DataRequest::size)};
};
template <>
struct RecordTraits<DataReady> {
  static constexpr std::string_view kName = "Ready";
  static constexpr auto kFields = std::tuple{required("length", &DataReady::length)};
};
template <>
struct RecordTraits<DataRefused> {
  static constexpr std::string_view kName = "Refused";
  static constexpr auto kFields = std::tuple{required("reason", &DataRefused::reason)};
};
template <>
struct VariantTraits<DataMessage> {
  static constexpr std::string_view kName = "DataMessage";
};

}  // namespace velkaro::core::protocol
