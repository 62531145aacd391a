#include "daemon/security/identity.hpp"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fmt/format.h>
#include <array>
#include <asio/ssl/context.hpp>

#include "runtime/atomic_file.hpp"
#include "runtime/logging.hpp"
#include "runtime/user_dirs.hpp"

namespace velkaro::daemon::security {
namespace {

spdlog::logger& security_log() {
  static auto logger = runtime::make_module_logger("velkaro_daemon::security");
  return *logger;
}

// The oldest error on OpenSSL's queue of this thread, as text; clears the queue.
std::string openssl_reason(std::string_view fallback) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  std::array<char, 256> buf{};
  ERR_error_string_n(code, buf.data(), buf.size());
  return buf.data();
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct P8Free {
  void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }
};
struct ExtFree {
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};

constexpr const char* kTls13Suites =
    "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";
constexpr const char* kGroups = "X25519:P-256:P-384";

// Every certificate chain is accepted: pinning by fingerprint happens after
// the handshake. The handshake still fails unless the peer signs with the key
// of the certificate it presents, which TLS checks on its own.
int accept_any_chain(X509_STORE_CTX*, void*) { return 1; }

Result<std::shared_ptr<asio::ssl::context>> make_context(bool server, X509* cert, EVP_PKEY* key) {
  std::shared_ptr<asio::ssl::context> ctx;
  try {
    ctx = std::make_shared<asio::ssl::context>(server ? asio::ssl::context::tls_server
                                                      : asio::ssl::context::tls_client);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  SSL_CTX* raw = ctx->native_handle();
  ERR_clear_error();
  if (SSL_CTX_set_min_proto_version(raw, TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(raw, TLS1_3_VERSION) != 1) {
    return fail(openssl_reason("TLS 1.3 is not available"));
  }
  if (SSL_CTX_set_ciphersuites(raw, kTls13Suites) != 1 ||
      SSL_CTX_set1_groups_list(raw, kGroups) != 1) {
    return fail(openssl_reason("the TLS 1.3 cipher suites are not available"));
  }
  if (SSL_CTX_use_certificate(raw, cert) != 1 || SSL_CTX_use_PrivateKey(raw, key) != 1 ||
      SSL_CTX_check_private_key(raw) != 1) {
    return fail(
        Error(openssl_reason("the key does not fit the certificate")).context("unusable key"));
  }
  int mode = SSL_VERIFY_PEER;
  if (server) mode |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
  SSL_CTX_set_verify(raw, mode, nullptr);
  SSL_CTX_set_cert_verify_callback(raw, accept_any_chain, nullptr);
  // Client certificates are asked for without naming any authority.
  SSL_CTX_set_client_CA_list(raw, sk_X509_NAME_new_null());
  return ctx;
}

std::string hex_lower(const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return out;
}

}  // namespace

std::string certificate_fingerprint(std::string_view der) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  EVP_Digest(der.data(), der.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return hex_lower(digest.data(), len);
}

Result<IdentityFiles> make_identity_files(std::string_view machine_name) {
  ERR_clear_error();
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("P-256"));
  if (!key) return fail(openssl_reason("could not generate a P-256 key"));
  std::unique_ptr<X509, X509Free> cert(X509_new());
  if (!cert) return fail(openssl_reason("could not make a certificate"));

  const std::string common_name = fmt::format("Velkaro on {}", machine_name);
  X509_set_version(cert.get(), X509_VERSION_3);
  std::array<unsigned char, 16> serial_bytes{};
  if (RAND_bytes(serial_bytes.data(), serial_bytes.size()) != 1) {
    return fail(openssl_reason("the random number generator failed"));
  }
  serial_bytes[0] &= 0x7f;  // a positive serial number
  BIGNUM* serial = BN_bin2bn(serial_bytes.data(), serial_bytes.size(), nullptr);
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
  BN_free(serial);

  X509_NAME* name = X509_get_subject_name(cert.get());
  if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(common_name.data()),
                                 static_cast<int>(common_name.size()), -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(), name) != 1) {
    return fail(openssl_reason("could not name the certificate"));
  }
  if (ASN1_TIME_set_string_X509(X509_getm_notBefore(cert.get()), "19750101000000Z") != 1 ||
      ASN1_TIME_set_string_X509(X509_getm_notAfter(cert.get()), "40000101000000Z") != 1) {
    return fail(openssl_reason("could not set the certificate's validity"));
  }
  if (X509_set_pubkey(cert.get(), key.get()) != 1) {
    return fail(openssl_reason("could not put the key into the certificate"));
  }
  std::unique_ptr<X509_EXTENSION, ExtFree> san(
      X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "DNS:velkaro"));
  if (!san || X509_add_ext(cert.get(), san.get(), -1) != 1) {
    return fail(openssl_reason("could not add the certificate's name"));
  }
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
    return fail(openssl_reason("could not sign the certificate"));
  }

  IdentityFiles files;
  unsigned char* out = nullptr;
  int len = i2d_X509(cert.get(), &out);
  if (len <= 0) return fail(openssl_reason("could not encode the certificate"));
  files.certificate.assign(reinterpret_cast<char*>(out), static_cast<std::size_t>(len));
  OPENSSL_free(out);

  std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> p8(EVP_PKEY2PKCS8(key.get()));
  out = nullptr;
  len = p8 ? i2d_PKCS8_PRIV_KEY_INFO(p8.get(), &out) : -1;
  if (len <= 0) return fail(openssl_reason("could not encode the key"));
  files.key.assign(reinterpret_cast<char*>(out), static_cast<std::size_t>(len));
  OPENSSL_cleanse(out, static_cast<std::size_t>(len));
  OPENSSL_free(out);
  return files;
}

Result<std::shared_ptr<const LocalIdentity>> identity_from_der(std::string_view certificate,
                                                               std::string_view key) {
  ERR_clear_error();
  const auto* cert_bytes = reinterpret_cast<const unsigned char*>(certificate.data());
  std::unique_ptr<X509, X509Free> cert(
      d2i_X509(nullptr, &cert_bytes, static_cast<long>(certificate.size())));
  if (!cert) {
    return fail(Error(openssl_reason("the certificate does not parse")).context("unusable key"));
  }
  const auto* key_bytes = reinterpret_cast<const unsigned char*>(key.data());
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      d2i_AutoPrivateKey(nullptr, &key_bytes, static_cast<long>(key.size())));
  if (!pkey) return fail(Error(openssl_reason("the key does not parse")).context("unusable key"));

  auto server = make_context(true, cert.get(), pkey.get());
  if (!server) return std::unexpected(std::move(server.error()));
  auto client = make_context(false, cert.get(), pkey.get());
  if (!client) return std::unexpected(std::move(client.error()));

  auto identity = std::make_shared<LocalIdentity>();
  identity->fingerprint = certificate_fingerprint(certificate);
  identity->server_tls = std::move(*server);
  identity->client_tls = std::move(*client);
  return identity;
}

Result<std::shared_ptr<const LocalIdentity>> load_or_create_identity_in(
    const std::filesystem::path& folder, std::string_view machine_name) {
  const auto cert_path = folder / kCertificateFileName;
  const auto key_path = folder / kKeyFileName;
  auto cert = runtime::read_file(cert_path);
  auto key = runtime::read_file(key_path);
  if (cert && key) return identity_from_der(*cert, *key);

  // A key or certificate that is there but could not be read is kept as
  // <name>.bad rather than destroyed by the new pair.
  for (const auto& path : {key_path, cert_path}) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) continue;
    runtime::remember_unloadable(path);
    if (auto moved = runtime::move_aside_if_unloadable(path, security_log()); !moved) {
      return std::unexpected(std::move(moved.error()));
    }
  }
  auto made = make_identity_files(machine_name);
  if (!made) return std::unexpected(std::move(made.error()));
  // The key first: a certificate without its key is of no use.
  if (auto w = runtime::write_file_atomically(key_path, made->key, runtime::FileAccess::kOwnerOnly);
      !w) {
    return std::unexpected(std::move(w.error()));
  }
  if (auto w = runtime::write_file_atomically(cert_path, made->certificate); !w) {
    return std::unexpected(std::move(w.error()));
  }
  security_log().info("Created this machine's key in {}", folder.string());
  return identity_from_der(made->certificate, made->key);
}

Result<std::shared_ptr<const LocalIdentity>> load_or_create_identity(
    std::string_view machine_name) {
  auto folder = runtime::config_dir();
  if (!folder) return fail("Could not determine config directory");
  return load_or_create_identity_in(*folder, machine_name);
}

Result<std::string> peer_fingerprint(const SSL* ssl) {
  X509* cert = SSL_get0_peer_certificate(ssl);
  if (cert == nullptr) return fail("the other machine presented no certificate");
  unsigned char* out = nullptr;
  int len = i2d_X509(cert, &out);
  if (len <= 0) return fail("the other machine presented no certificate");
  std::string fp =
      certificate_fingerprint({reinterpret_cast<const char*>(out), static_cast<std::size_t>(len)});
  OPENSSL_free(out);
  return fp;
}

std::string describe_encryption(const SSL* ssl) {
  std::string version;
  const int v = SSL_version(ssl);
  if (v == TLS1_3_VERSION) {
    version = "TLS 1.3";
  } else if (v == 0) {
    version = "TLS";
  } else {
    version = SSL_get_version(ssl);
  }
  const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
  if (cipher == nullptr) return version;
  const std::string_view name = SSL_CIPHER_get_name(cipher);
  std::string suite;
  if (name == "TLS_AES_256_GCM_SHA384") {
    suite = "AES-256-GCM";
  } else if (name == "TLS_AES_128_GCM_SHA256") {
    suite = "AES-128-GCM";
  } else if (name == "TLS_CHACHA20_POLY1305_SHA256") {
    suite = "ChaCha20-Poly1305";
  } else {
    suite = name;
  }
  return version + ", " + suite;
}

}  // namespace velkaro::daemon::security
