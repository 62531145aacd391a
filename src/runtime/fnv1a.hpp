#pragma once

// 64-bit FNV-1a over a text's bytes: the hash behind machine ids derived from
// names and behind the numeric ids of topology texts.

#include <cstdint>
#include <string_view>

namespace velkaro::runtime {

constexpr std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// The same, with 0 (which names "no machine" or "this machine") made 1.
constexpr std::uint64_t nonzero_fnv1a_64(std::string_view bytes) {
  const std::uint64_t hash = fnv1a_64(bytes);
  return hash == 0 ? 1 : hash;
}

}  // namespace velkaro::runtime
