#include "ipc/server/ipc_token.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>

#include "runtime/atomic_file.hpp"

namespace velkaro::ipc::server {

Result<std::string> make_ipc_token() {
  std::array<unsigned char, kIpcTokenLength / 2> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::array<char, 256> text{};
    ERR_error_string_n(ERR_get_error(), text.data(), text.size());
    return fail(std::string("the random source failed: ") + text.data());
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  token.reserve(kIpcTokenLength);
  for (unsigned char b : bytes) {
    token.push_back(kDigits[b >> 4]);
    token.push_back(kDigits[b & 0x0f]);
  }
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return token;
}

Result<std::string> write_ipc_token(const std::filesystem::path& path) {
  auto token = make_ipc_token();
  if (!token) return token;
  auto written = runtime::write_file_atomically(path, *token, runtime::FileAccess::kOwnerOnly);
  if (!written) return std::unexpected(std::move(written.error()));
  return token;
}

bool ipc_token_matches(std::string_view presented, std::string_view current) {
  if (presented.size() != current.size()) return false;
  if (current.empty()) return true;
  return CRYPTO_memcmp(presented.data(), current.data(), current.size()) == 0;
}

}  // namespace velkaro::ipc::server
