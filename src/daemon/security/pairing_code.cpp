#include "daemon/security/pairing_code.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fmt/format.h>
#include <algorithm>

namespace velkaro::daemon::security {
namespace {

// Domain labels: fixed for the protocol, never sent. Each is its text and one
// zero byte.
constexpr std::string_view kCommitmentLabel{"velkaro pairing commitment\0", 27};
constexpr std::string_view kCodeLabel{"velkaro pairing code\0", 21};
static_assert(kCommitmentLabel.size() == 27 && kCodeLabel.size() == 21);

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  Sha256& add(std::string_view s) {
    EVP_DigestUpdate(ctx_, s.data(), s.size());
    return *this;
  }
  Sha256& add(std::span<const std::uint8_t> b) {
    EVP_DigestUpdate(ctx_, b.data(), b.size());
    return *this;
  }
  Digest finish() {
    Digest d{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_, d.data(), &len);
    return d;
  }

 private:
  EVP_MD_CTX* ctx_;
};

}  // namespace

Result<PairingNonce> new_pairing_nonce() {
  PairingNonce n{};
  if (RAND_priv_bytes(n.data(), static_cast<int>(n.size())) != 1) {
    return fail("the system's random number generator failed");
  }
  return n;
}

Digest pairing_commitment(std::span<const std::uint8_t> nonce) {
  return Sha256().add(kCommitmentLabel).add(nonce).finish();
}

std::string code_from_digest(std::span<const std::uint8_t> digest) {
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < 4 && i < digest.size(); ++i) word = (word << 8) | digest[i];
  const std::uint32_t code = word % 1'000'000;
  return fmt::format("{:03} {:03}", code / 1000, code % 1000);
}

std::string pairing_code(std::string_view client_fingerprint, std::string_view server_fingerprint,
                         std::span<const std::uint8_t> client_nonce,
                         std::span<const std::uint8_t> server_nonce) {
  const std::string_view zero{"\0", 1};
  const Digest d = Sha256()
                       .add(kCodeLabel)
                       .add(client_fingerprint)
                       .add(zero)
                       .add(server_fingerprint)
                       .add(zero)
                       .add(client_nonce)
                       .add(server_nonce)
                       .finish();
  return code_from_digest(d);
}

std::string legacy_pairing_code(std::string_view a, std::string_view b) {
  if (b < a) std::swap(a, b);  // byte order; a prefix sorts first
  const std::string text = fmt::format("{}:{}", a, b);
  return code_from_digest(Sha256().add(text).finish());
}

bool reveal_matches(std::span<const std::uint8_t> revealed,
                    std::span<const std::uint8_t> commitment) {
  if (revealed.size() != 32 || commitment.size() != 32) return false;
  const Digest d = pairing_commitment(revealed);
  return std::equal(d.begin(), d.end(), commitment.begin());
}

bool PairingBreakOffs::paused() {
  const auto now = clock_->now();
  while (!instants_.empty()) {
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - instants_.front());
    if (age.count() < 60) break;
    instants_.pop_front();
  }
  return instants_.size() >= 3;
}

bool PairingBreakOffs::record() {
  const bool was_paused = paused();
  instants_.push_back(clock_->now());
  return !was_paused && instants_.size() >= 3;
}

}  // namespace velkaro::daemon::security
