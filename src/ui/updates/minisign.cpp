#include "ui/updates/minisign.hpp"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ui/updates/base64.hpp"

namespace velkaro::ui::updates {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The lines of a text, each without its "\n" or "\r\n"; a final line break
// ends the last line rather than starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

MinisignResult<std::string> decode_exact(std::string_view line, std::size_t size) {
  auto bytes = decode_base64(line);
  if (!bytes || bytes->size() != size) return std::unexpected(MinisignFault::kInvalidEncoding);
  return std::move(*bytes);
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
  std::memcpy(out.data(), from.data(), N);
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

bool ed25519_verifies(const std::array<std::uint8_t, 32>& key,
                      const std::array<std::uint8_t, 64>& signature, const unsigned char* data,
                      std::size_t size) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return false;
  }
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data, size) == 1;
}

}  // namespace

std::string_view minisign_fault_text(MinisignFault fault) {
  switch (fault) {
    case MinisignFault::kInvalidEncoding:
      return "Invalid encoding in minisign data";
    case MinisignFault::kUnexpectedKeyAlgorithm:
      return "Unexpected signature algorithm";
    case MinisignFault::kUnsupportedAlgorithm:
      return "This signature algorithm is not supported by this implementation";
    case MinisignFault::kKeyIdMismatch:
      return "The signature was created with a different key than the one provided";
    case MinisignFault::kVerificationFailed:
      return "The signature verification failed";
  }
  return "The signature verification failed";
}

MinisignResult<MinisignPublicKey> read_minisign_public_key(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
    return std::unexpected(MinisignFault::kInvalidEncoding);
  }
  auto bytes = decode_exact(lines[1], 2 + 8 + 32);
  if (!bytes) return std::unexpected(bytes.error());
  const std::string_view b = *bytes;
  if (b.substr(0, 2) != "Ed") return std::unexpected(MinisignFault::kUnexpectedKeyAlgorithm);
  MinisignPublicKey key;
  copy_bytes(key.key_id, b.substr(2, 8));
  copy_bytes(key.key, b.substr(10, 32));
  return key;
}

MinisignResult<MinisignSignature> read_minisign_signature(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(MinisignFault::kInvalidEncoding);
  }
  auto sig = decode_exact(lines[1], 2 + 8 + 64);
  if (!sig) return std::unexpected(sig.error());
  auto global = decode_exact(lines[3], 64);
  if (!global) return std::unexpected(global.error());
  const std::string_view s = *sig;
  MinisignSignature out;
  if (s.substr(0, 2) == "ED") {
    out.prehashed = true;
  } else if (s.substr(0, 2) != "Ed") {
    return std::unexpected(MinisignFault::kUnsupportedAlgorithm);
  }
  copy_bytes(out.key_id, s.substr(2, 8));
  copy_bytes(out.signature, s.substr(10, 64));
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_bytes(out.global_signature, *global);
  return out;
}

MinisignResult<void> verify_minisign(const MinisignPublicKey& key,
                                     const MinisignSignature& signature, std::string_view data) {
  if (key.key_id != signature.key_id) return std::unexpected(MinisignFault::kKeyIdMismatch);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  bool ok = false;
  if (signature.prehashed) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    if (EVP_Digest(bytes, data.size(), digest, &digest_size, EVP_blake2b512(), nullptr) != 1) {
      return std::unexpected(MinisignFault::kVerificationFailed);
    }
    ok = ed25519_verifies(key.key, signature.signature, digest, digest_size);
  } else {
    ok = ed25519_verifies(key.key, signature.signature, bytes, data.size());
  }
  if (!ok) return std::unexpected(MinisignFault::kVerificationFailed);
  std::string signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment += signature.trusted_comment;
  if (!ed25519_verifies(key.key, signature.global_signature,
                        reinterpret_cast<const unsigned char*>(signed_comment.data()),
                        signed_comment.size())) {
    return std::unexpected(MinisignFault::kVerificationFailed);
  }
  return {};
}

std::optional<std::string> trusted_comment_field(const MinisignSignature& signature,
                                                 std::string_view name) {
  std::string_view rest = signature.trusted_comment;
  for (;;) {
    const auto tab = rest.find('\t');
    const auto field = rest.substr(0, tab);
    if (field.starts_with(name)) return std::string(field.substr(name.size()));
    if (tab == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(tab + 1);
  }
}

}  // namespace velkaro::ui::updates
