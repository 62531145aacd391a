#pragma once

// Minisign public keys and signatures (Ed25519; pre-hashed "ED" with
// BLAKE2b-512 and legacy "Ed"), read from their text files and verified with
// OpenSSL alone.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace velkaro::ui::updates {

enum class MinisignFault : std::uint8_t {
  kInvalidEncoding,         // bad structure, base64 or length
  kUnexpectedKeyAlgorithm,  // a key whose algorithm is not "Ed"
  kUnsupportedAlgorithm,    // a signature whose algorithm is neither "Ed" nor "ED"
  kKeyIdMismatch,           // signed with another key
  kVerificationFailed,      // an Ed25519 check failed
};

// The checker's description of a fault, as people read it.
std::string_view minisign_fault_text(MinisignFault fault);

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
  friend bool operator==(const MinisignPublicKey&, const MinisignPublicKey&) = default;
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature is over BLAKE2b-512 of the data
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

template <typename T>
using MinisignResult = std::expected<T, MinisignFault>;

// A public key file: "untrusted comment: ..." and the base64 key line.
MinisignResult<MinisignPublicKey> read_minisign_public_key(std::string_view text);

// A signature file: the untrusted comment, the signature line, the trusted
// comment and the global signature line.
MinisignResult<MinisignSignature> read_minisign_signature(std::string_view text);

// The key ids agree, the signature over `data` verifies and the global
// signature over signature and trusted comment verifies.
MinisignResult<void> verify_minisign(const MinisignPublicKey& key,
                                     const MinisignSignature& signature, std::string_view data);

// The value of the tab-separated trusted-comment field that begins with
// `name` (such as "version:"), or none.
std::optional<std::string> trusted_comment_field(const MinisignSignature& signature,
                                                 std::string_view name);

}  // namespace velkaro::ui::updates
