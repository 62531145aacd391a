#pragma once

// This machine's lasting identity: a self-made certificate with an ECDSA
// P-256 key, kept as DER files in the configuration folder, and the TLS 1.3
// contexts built from it. No certificate is checked against an authority, a
// name or a date; TLS only makes each side prove that it holds the key of the
// certificate it presents. Trust is decided afterwards by fingerprint.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

typedef struct ssl_st SSL;

namespace asio::ssl {
class context;
}

namespace velkaro::daemon::security {

// Immutable once built; shared by every connection task.
struct LocalIdentity {
  std::string fingerprint;
  std::shared_ptr<asio::ssl::context> server_tls;
  std::shared_ptr<asio::ssl::context> client_tls;
};

inline constexpr std::string_view kCertificateFileName = "identity.crt";
inline constexpr std::string_view kKeyFileName = "identity.key";

// Loads the identity from the configuration folder, or makes and stores a new
// one when either file cannot be read.
Result<std::shared_ptr<const LocalIdentity>> load_or_create_identity(std::string_view machine_name);

// The same with the folder given (the configuration folder in the daemon).
Result<std::shared_ptr<const LocalIdentity>> load_or_create_identity_in(
    const std::filesystem::path& folder, std::string_view machine_name);

// Builds the identity from a certificate and a PKCS#8 key, both DER.
Result<std::shared_ptr<const LocalIdentity>> identity_from_der(std::string_view certificate,
                                                               std::string_view key);

// A freshly made certificate and key (DER), for `machine_name`.
struct IdentityFiles {
  std::string certificate;
  std::string key;
};
Result<IdentityFiles> make_identity_files(std::string_view machine_name);

// SHA-256 of a certificate's DER bytes as 64 lower-case hexadecimal digits.
std::string certificate_fingerprint(std::string_view der);

// The fingerprint of the first certificate the other side of an established
// TLS connection presented.
Result<std::string> peer_fingerprint(const SSL* ssl);

// "TLS 1.3, AES-256-GCM" and the like, for the status and approval requests.
std::string describe_encryption(const SSL* ssl);

}  // namespace velkaro::daemon::security
