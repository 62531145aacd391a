#pragma once

// The scripted server's clipboard: "clipboard HEX" sends an encoded
// ClipboardContent to the client in chunks, and what the client sends is
// printed as it completes:
//   CLIPBOARD <summary>      a reassembled content (saved first, see below)
//   OFFER <id>               its offer id, when it has one
//   CLIPBOARD-REFUSED <why>  a series of chunks that did not reassemble
//   NOTICE <title> | <body>  a notice
// With --save DIR every reassembled content is written as it came, as
// DIR/clip-N.cbor (N = 1, 2, … in arrival order).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string>

#include "core/protocol/clipboard_chunks.hpp"
#include "core/protocol/message.hpp"

namespace peer_harness {

struct ScriptClipboard {
  std::optional<std::filesystem::path> save_dir;
  std::uint64_t sent_id = 0;  // the chunk id of the last content sent
  int saved = 0;              // the N of the last clip-N.cbor
  velkaro::core::protocol::ClipboardReassembly reassembly;
};

using SendMessage = std::function<void(const velkaro::core::protocol::Message&)>;

// Carries out `command` (its arguments still in `words`) when it is a
// clipboard command; false when it is not one.
bool clipboard_command(ScriptClipboard& clipboard, const std::string& command, std::istream& words,
                       const SendMessage& send);

// Looks at every message from the client.
void clipboard_received(ScriptClipboard& clipboard,
                        const velkaro::core::protocol::Message& message);

// A new client starts with no chunks collected.
void clipboard_new_client(ScriptClipboard& clipboard);

}  // namespace peer_harness
