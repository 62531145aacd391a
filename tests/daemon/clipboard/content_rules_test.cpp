#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "daemon/clipboard/image_rules.hpp"
#include "daemon/files/sip_hasher.hpp"

namespace velkaro::daemon::clipboard {
namespace {

// SipHash-1-3 with both keys 0 by OpenSSL's own implementation, over `bytes`.
std::uint64_t openssl_siphash13(const std::vector<std::uint8_t>& bytes) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  unsigned char key[16] = {};
  unsigned int size = 8, c_rounds = 1, d_rounds = 3;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_SIZE, &size),
                         OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
                         OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
                         OSSL_PARAM_construct_end()};
  EXPECT_EQ(EVP_MAC_init(ctx, key, sizeof key, params), 1);
  EVP_MAC_update(ctx, bytes.data(), bytes.size());
  unsigned char out[8];
  size_t out_len = 0;
  EVP_MAC_final(ctx, out, &out_len, sizeof out);
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | out[i];
  return value;
}

TEST(ContentFingerprint, IsSipHash13OverTheLengthAndTheBytes) {
  for (const std::size_t n : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 1000u}) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    std::vector<std::uint8_t> prefixed;
    for (int i = 0; i < 8; ++i)
      prefixed.push_back(static_cast<std::uint8_t>(std::uint64_t{n} >> (8 * i)));
    prefixed.insert(prefixed.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(files::content_fingerprint(bytes), openssl_siphash13(prefixed)) << n;
  }
}

TEST(ContentFingerprint, PiecesHashLikeTheWhole) {
  std::vector<std::uint8_t> bytes(100);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  files::SipHasher13 whole;
  whole.write(bytes);
  files::SipHasher13 pieces;
  const std::span<const std::uint8_t> all(bytes);
  pieces.write(all.subspan(0, 3));
  pieces.write(all.subspan(3, 13));
  pieces.write(all.subspan(16));
  EXPECT_EQ(pieces.finish(), whole.finish());
  EXPECT_EQ(whole.finish(), openssl_siphash13(bytes));
}

TEST(LoneUrl, SchemeColonAndNoWhiteSpace) {
  struct Case {
    const char* text;
    bool url;
  };
  const Case cases[] = {
      {"http://x", true},
      {"https://example.com/a?b=c", true},
      {"mailto:someone@example.com", true},
      {"svn+ssh://host/repo", true},
      {"see http://x", false},
      {"C:x", false},  // a drive letter is no scheme
      {"C:\\Users", false},
      {"http:", false},  // nothing after the colon
      {"1http://x", false},
      {"ht_tp://x", false},
      {"http://x\u00A0y", false},  // no-break space is white space
      {"plain text", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_lone_url(c.text), c.url) << c.text;
}

TEST(HtmlShowsOnlyImages, ImagesWithoutVisibleText) {
  struct Case {
    const char* html;
    bool only_images;
  };
  const Case cases[] = {
      {"<img src=\"a.png\"><p>&nbsp;</p>", true},
      {"<IMG SRC=a.png>", true},
      {"<p>&#160; <img src=a.png> \n</p>", true},
      {"<img src=\"a.png\"><p>A caption</p>", false},
      {"<!-- <img src=a.png> --><p></p>", false},  // the only img is in a comment
      {"<!-- words --><img src=a.png>", true},
      {"<style>p { color: red }</style><img src=a.png>", true},
      {"<head><title>Title</title></head><img src=a.png>", true},
      {"<SCRIPT>var x = 1;</script><img src=a.png>", true},
      {"<img alt=\"a > b\" src=a.png>", true},  // ">" inside quotes does not end the tag
      {"<img alt='it\"s' src=a.png>", true},
      {"<p>&amp;</p><img src=a.png>", false},  // other references stay visible
      {"<image src=a.png>", false},
      {"</img>", false},
      {"", false},
      {"<img src=a.png><!-- unterminated words", true},
      {"<img src=a.png><style>never closed", true},
      {"<img src=a.png", true},  // a tag that runs to the end
  };
  for (const auto& c : cases) EXPECT_EQ(html_shows_only_images(c.html), c.only_images) << c.html;
}

}  // namespace
}  // namespace velkaro::daemon::clipboard
