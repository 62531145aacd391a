#pragma once

// The slot of a page file's key in the embedded table. The build's generator
// picks the seed and the slot count so that no two keys share a slot; the
// program then finds a key with one hash and one comparison. Shared by both,
// so that they agree on every slot.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velkaro::ui::config {

// 64-bit FNV-1a started from the seed, then mixed so that the low bits,
// which pick the slot, depend on every byte. `slot_count` is a power of two.
constexpr std::size_t page_file_slot(std::string_view key, std::uint64_t seed,
                                     std::size_t slot_count) {
  std::uint64_t hash = 0xcbf29ce484222325ull ^ seed;
  for (char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  return static_cast<std::size_t>(hash & (slot_count - 1));
}

}  // namespace velkaro::ui::config
