#include "daemon/security/random_number.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace velkaro::daemon::security {

std::uint64_t big_endian_u64(std::span<const std::uint8_t, 8> bytes) {
  std::uint64_t value = 0;
  for (const std::uint8_t b : bytes) value = (value << 8) | b;
  return value;
}

bool system_random_bytes(std::span<std::uint8_t> into) {
  return RAND_bytes(into.data(), static_cast<int>(into.size())) == 1;
}

Result<std::uint64_t> random_u64(RandomSource source) {
  std::array<std::uint8_t, 8> bytes{};
  const bool drawn = source(bytes);
  const std::uint64_t value = big_endian_u64(bytes);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  if (!drawn) return fail("the system's random source failed");
  return value;
}

}  // namespace velkaro::daemon::security
