#include "core/protocol/clipboard_chunks.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velkaro::core::protocol {

std::vector<ClipboardChunk> split_clipboard_chunks(std::uint64_t id,
                                                   std::span<const std::uint8_t> encoded) {
  std::vector<ClipboardChunk> chunks;
  if (encoded.empty()) {
    chunks.push_back(ClipboardChunk{id, 0, 0, {}});
    return chunks;
  }
  const auto total = static_cast<std::uint32_t>(encoded.size());
  chunks.reserve((encoded.size() + kClipboardChunkSize - 1) / kClipboardChunkSize);
  for (std::size_t at = 0; at < encoded.size(); at += kClipboardChunkSize) {
    const std::size_t end = std::min(at + kClipboardChunkSize, encoded.size());
    chunks.push_back(ClipboardChunk{id,
                                    total,
                                    static_cast<std::uint32_t>(at),
                                    {encoded.begin() + static_cast<std::ptrdiff_t>(at),
                                     encoded.begin() + static_cast<std::ptrdiff_t>(end)}});
  }
  return chunks;
}

ChunkOutcome reassemble_clipboard_chunk(ClipboardReassembly& state, ClipboardChunk chunk) {
  if (chunk.offset == 0) {
    if (chunk.total > kMaxClipboardBytes) {
      state.active = false;
      return ChunkRefused{fmt::format("a clipboard of {} bytes is over the limit of {}",
                                      chunk.total, kMaxClipboardBytes)};
    }
    if (chunk.data.size() > chunk.total) {
      state.active = false;
      return ChunkRefused{fmt::format("clipboard {} is longer than announced", chunk.id)};
    }
    // A transfer still being collected is dropped: the peer started over.
    state.active = true;
    state.id = chunk.id;
    state.expected = chunk.total;
    state.buffer = std::vector<std::uint8_t>();
    state.buffer.reserve(chunk.total);
  } else {
    if (!state.active || chunk.id != state.id || chunk.offset != state.buffer.size()) {
      state.active = false;
      return ChunkRefused{
          fmt::format("part at {} of clipboard {} arrived out of order", chunk.offset, chunk.id)};
    }
    if (state.buffer.size() + chunk.data.size() > state.expected) {
      state.active = false;
      return ChunkRefused{fmt::format("clipboard {} is longer than announced", chunk.id)};
    }
  }
  state.buffer.insert(state.buffer.end(), chunk.data.begin(), chunk.data.end());
  if (state.buffer.size() < state.expected) return ChunkPending{};
  state.active = false;
  ChunkComplete complete{std::move(state.buffer)};
  state.buffer = std::vector<std::uint8_t>();
  return complete;
}

}  // namespace velkaro::core::protocol
