// Feeds a sequence of chunks, drawn from the input, to one reassembly state.
// Every complete content must be exactly as long as its transfer announced,
// and the state must stay within the limit.

#include <cstdlib>

#include "core/protocol/clipboard_chunks.hpp"

using namespace velkaro::core::protocol;

namespace {

struct Input {
  const std::uint8_t* p;
  std::size_t n;
  std::uint32_t take(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes && n > 0; ++i, ++p, --n) v = (v << 8) | *p;
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  ClipboardReassembly state;
  while (in.n > 0) {
    ClipboardChunk chunk;
    chunk.id = in.take(1) % 4;
    const std::uint32_t mode = in.take(1);
    // Small totals mostly, so that transfers complete; now and then a large one.
    chunk.total = (mode & 0x80) != 0 ? in.take(4) : in.take(2) % 2048;
    chunk.offset = (mode & 0x40) != 0 ? in.take(2) % 2048 : 0;
    if ((mode & 0x20) != 0 && state.active)
      chunk.offset = static_cast<std::uint32_t>(state.buffer.size());
    const std::size_t length = std::min<std::size_t>(in.take(2) % 4096, in.n);
    chunk.data.assign(in.p, in.p + length);
    in.p += length;
    in.n -= length;
    const bool starts = chunk.offset == 0;
    const auto announced = starts ? chunk.total : state.expected;
    auto outcome = reassemble_clipboard_chunk(state, std::move(chunk));
    if (const auto* done = std::get_if<ChunkComplete>(&outcome)) {
      if (done->content.size() != announced) std::abort();
      if (state.active) std::abort();
    }
    if (state.expected > kMaxClipboardBytes && state.active) std::abort();
  }
  // Splitting what was fed reassembles to the same bytes.
  const std::span<const std::uint8_t> whole(data, size);
  ClipboardReassembly fresh;
  std::vector<std::uint8_t> joined;
  for (auto& c : split_clipboard_chunks(1, whole)) {
    auto outcome = reassemble_clipboard_chunk(fresh, std::move(c));
    if (auto* done = std::get_if<ChunkComplete>(&outcome)) joined = std::move(done->content);
  }
  if (joined != std::vector<std::uint8_t>(whole.begin(), whole.end())) std::abort();
  return 0;
}
