#pragma once

// The encoder and decoder of every peer record. Encoders append to a writer
// and cannot fail; decoders read one value from a reader's cursor and move
// it past the value.

#include "core/protocol/cbor_reader.hpp"
#include "core/protocol/cbor_writer.hpp"
#include "core/protocol/peer_records.hpp"

namespace velkaro::core::protocol {

void encode(CborWriter& w, MouseButton button);
void encode(CborWriter& w, const InputEvent& event);
void encode(CborWriter& w, const MouseMoveEvent& event);
void encode(CborWriter& w, const MonitorInfo& monitor);
void encode(CborWriter& w, const HelloMessage& hello);
void encode(CborWriter& w, const WelcomeMessage& welcome);
void encode(CborWriter& w, const PairingNonceMessage& nonce);
void encode(CborWriter& w, const SwitchMessage& message);
void encode(CborWriter& w, const MonitorUpdateMessage& message);
void encode(CborWriter& w, const InputEnabledMessage& message);
void encode(CborWriter& w, const NoticeMessage& message);
void encode(CborWriter& w, const PointerHeldMessage& message);
void encode(CborWriter& w, const PointerKeptMessage& message);
void encode(CborWriter& w, const TopologySnapshotMonitor& monitor);
void encode(CborWriter& w, const TopologySnapshotMachine& machine);
void encode(CborWriter& w, const TopologySnapshotConnection& connection);
void encode(CborWriter& w, const TopologySnapshot& snapshot);
void encode(CborWriter& w, const TopologyUpdateMessage& message);
void encode(CborWriter& w, const ClipboardChunk& chunk);
void encode(CborWriter& w, const ClipboardImage& image);
void encode(CborWriter& w, const ClipboardFile& file);
void encode(CborWriter& w, const ClipboardContent& content);
void encode(CborWriter& w, const DataPurpose& purpose);
void encode(CborWriter& w, const DataOpen& open);
void encode(CborWriter& w, const ServeOfferMessage& offer);
void encode(CborWriter& w, const DataMessage& message);

WireResult<MouseButton> decode_mouse_button(CborReader& r);
WireResult<InputEvent> decode_input_event(CborReader& r);
WireResult<MouseMoveEvent> decode_mouse_move_event(CborReader& r);
WireResult<MonitorInfo> decode_monitor_info(CborReader& r);
WireResult<HelloMessage> decode_hello_message(CborReader& r);
WireResult<WelcomeMessage> decode_welcome_message(CborReader& r);
WireResult<PairingNonceMessage> decode_pairing_nonce_message(CborReader& r);
WireResult<SwitchMessage> decode_switch_message(CborReader& r);
WireResult<MonitorUpdateMessage> decode_monitor_update_message(CborReader& r);
WireResult<InputEnabledMessage> decode_input_enabled_message(CborReader& r);
WireResult<NoticeMessage> decode_notice_message(CborReader& r);
WireResult<PointerHeldMessage> decode_pointer_held_message(CborReader& r);
WireResult<PointerKeptMessage> decode_pointer_kept_message(CborReader& r);
WireResult<TopologySnapshotMonitor> decode_topology_snapshot_monitor(CborReader& r);
WireResult<TopologySnapshotMachine> decode_topology_snapshot_machine(CborReader& r);
WireResult<TopologySnapshotConnection> decode_topology_snapshot_connection(CborReader& r);
WireResult<TopologySnapshot> decode_topology_snapshot(CborReader& r);
WireResult<TopologyUpdateMessage> decode_topology_update_message(CborReader& r);
WireResult<ClipboardChunk> decode_clipboard_chunk(CborReader& r);
WireResult<ClipboardImage> decode_clipboard_image(CborReader& r);
WireResult<ClipboardFile> decode_clipboard_file(CborReader& r);
WireResult<ClipboardContent> decode_clipboard_content(CborReader& r);
WireResult<DataPurpose> decode_data_purpose(CborReader& r);
WireResult<DataOpen> decode_data_open(CborReader& r);
WireResult<ServeOfferMessage> decode_serve_offer_message(CborReader& r);
WireResult<DataMessage> decode_data_message(CborReader& r);

}  // namespace velkaro::core::protocol
