#pragma once
// SipHash-1-3 (one compression round per block, three finalisation rounds)
// as a streaming hasher: bytes written in several pieces hash like the
// same bytes written at once.

#include <cstddef>
#include <cstdint>
#include <span>

namespace velkaro::daemon::files {

class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t key0 = 0, std::uint64_t key1 = 0);

  void write(std::span<const std::uint8_t> bytes);
  void write_u64(std::uint64_t value);  // as 8 little-endian bytes
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t block);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // bytes not yet making a block, little-endian
  std::size_t tail_len_ = 0;
  std::uint64_t length_ = 0;
};

// The fingerprint of an encoded clipboard content, by which an unchanged
// clipboard is recognised: SipHash-1-3 with both keys 0 over the 8-byte
// little-endian length of `bytes` followed by the bytes.
std::uint64_t content_fingerprint(std::span<const std::uint8_t> bytes);

}  // namespace velkaro::daemon::files
