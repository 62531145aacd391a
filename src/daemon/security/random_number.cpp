#include "daemon/security/random_number.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace velkaro::daemon::security {

std::uint64_t big_endian_u64(std::span<const std::uint8_t, 8> bytes) {
  std::uint64_t value = 0;
  for (const std::uint8_t b : bytes) value = (value << 8) | b;
  return value;
}

std::uint64_t random_u64() {
  std::array<std::uint8_t, 8> bytes{};
  while (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
  }
  const std::uint64_t value = big_endian_u64(bytes);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return value;
}

}  // namespace velkaro::daemon::security
