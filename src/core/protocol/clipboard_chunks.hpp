#pragma once

// Cutting an encoded clipboard content into Clipboard messages and putting
// it together again on the receiving side.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/protocol/peer_records.hpp"

namespace velkaro::core::protocol {

inline constexpr std::size_t kClipboardChunkSize = 65'536;
// The largest reassembled content a receiver accepts (exactly this is fine).
inline constexpr std::uint32_t kMaxClipboardBytes = 33'554'432;

// The chunks that carry `encoded` as transfer `id`, in order; an empty
// content still gives one (empty) chunk.
std::vector<ClipboardChunk> split_clipboard_chunks(std::uint64_t id,
                                                   std::span<const std::uint8_t> encoded);

// One peer's transfer being collected; owned by that peer's session.
struct ClipboardReassembly {
  bool active = false;
  std::uint64_t id = 0;
  std::vector<std::uint8_t> buffer;
  std::uint64_t expected = 0;
};

struct ChunkPending {
  friend bool operator==(ChunkPending, ChunkPending) = default;
};
struct ChunkComplete {
  std::vector<std::uint8_t> content;
  friend bool operator==(const ChunkComplete&, const ChunkComplete&) = default;
};
// The transfer is abandoned; `reason` says why, for a warning line.
struct ChunkRefused {
  std::string reason;
  friend bool operator==(const ChunkRefused&, const ChunkRefused&) = default;
};
using ChunkOutcome = std::variant<ChunkPending, ChunkComplete, ChunkRefused>;

ChunkOutcome reassemble_clipboard_chunk(ClipboardReassembly& state, ClipboardChunk chunk);

}  // namespace velkaro::core::protocol
