#pragma once

// A minisign signer of the tests' own, on OpenSSL: a throwaway Ed25519 key
// pair made at run time, its public-key text, and signature texts in the
// pre-hashed and the legacy form. Nothing of it is kept.

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ipc/json/text_reader.hpp"
#include "ipc/json/writer.hpp"
#include "ui/updates/update_feed.hpp"

namespace velkaro::ui::updates::testing {

inline std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

class TestSigner {
 public:
  TestSigner() {
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
      throw std::runtime_error("no Ed25519 key");
    }
    key_.reset(raw);
    if (RAND_bytes(key_id_.data(), static_cast<int>(key_id_.size())) != 1) {
      throw std::runtime_error("no random key id");
    }
  }

  const std::array<unsigned char, 8>& key_id() const { return key_id_; }
  void set_key_id(const std::array<unsigned char, 8>& id) { key_id_ = id; }

  // "untrusted comment: ..." and the key line, as minisign writes them.
  std::string public_key_text(std::string_view algorithm = "Ed") const {
    std::array<unsigned char, 32> pk{};
    std::size_t size = pk.size();
    EVP_PKEY_get_raw_public_key(key_.get(), pk.data(), &size);
    std::string line(algorithm);
    line.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    line.append(reinterpret_cast<const char*>(pk.data()), pk.size());
    return "untrusted comment: minisign public key\n" + base64(line) + "\n";
  }

  // The four lines of a signature of `data`. `algorithm` other than "ED"
  // signs the data itself, as the legacy form does.
  std::string signature_text(std::string_view data, std::string_view algorithm = "ED",
                             std::string_view trusted_comment = "timestamp:1\tfile:release") const {
    std::string message(data);
    if (algorithm == "ED") {
      unsigned char digest[64];
      unsigned int n = 0;
      EVP_Digest(data.data(), data.size(), digest, &n, EVP_blake2b512(), nullptr);
      message.assign(reinterpret_cast<const char*>(digest), n);
    }
    const std::string sig = sign(message);
    std::string line(algorithm);
    line.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    line += sig;
    const std::string global = sign(sig + std::string(trusted_comment));
    return "untrusted comment: signature from a test key\n" + base64(line) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64(global) + "\n";
  }

 private:
  std::string sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string sig(64, '\0');
    std::size_t size = sig.size();
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
      throw std::runtime_error("Ed25519 signing failed");
    }
    return sig;
  }

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
  std::array<unsigned char, 8> key_id_{};
};

// The value of a JSON text that the test knows to be well-formed.
inline ipc::json::Value json_of(const std::string& text) {
  auto v = ipc::json::parse_json(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : ipc::json::Value();
}

// A release manifest as the feed serves it: the offered version, the
// release text as a JSON string and the base64 of the signature text.
inline std::string manifest_json(std::string_view offered, std::string_view release,
                                 std::string_view signature_base64) {
  std::string out;
  ipc::json::Writer w(out);
  w.begin_object();
  w.key("version");
  w.string(offered);
  w.key("release");
  w.string(release);
  w.key("release_signature");
  w.string(signature_base64);
  w.end_object();
  return out;
}

// A manifest as a feed serves it: the offered version, this platform's
// installer, and the release text signed by `signer`.
inline std::string signed_feed_manifest(
    const testing::TestSigner& signer, std::string_view offered, std::string_view release,
    std::string_view notes = "manifest notes", std::string_view installer_url = {},
    std::string_view installer_signature = "installer signature") {
  std::string out;
  ipc::json::Writer w(out);
  w.begin_object();
  w.key("version");
  w.string(offered);
  w.key("notes");
  w.string(notes);
  w.key("pub_date");
  w.string("2026-12-01T10:00:00Z");
  w.key("platforms");
  w.begin_object();
  w.key(updater_targets().back());
  w.begin_object();
  w.key("url");
  w.string(installer_url.empty() ? "https://downloads.invalid/velkaro-" + std::string(offered)
                                 : std::string(installer_url));
  w.key("signature");
  w.string(installer_signature);
  w.end_object();
  w.end_object();
  w.key("release");
  w.string(release);
  w.key("release_signature");
  w.string(base64(signer.signature_text(release)));
  w.end_object();
  return out;
}

}  // namespace velkaro::ui::updates::testing
