#include "probe_output.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <iostream>

namespace velkaro::tools::clip_probe {

std::string escape_line(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out.push_back(c);
  }
  return out;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

std::unique_ptr<core::platform::SystemClipboard> open_clipboard() {
  auto clipboard = core::platform::platform_system_clipboard();
  if (!clipboard) {
    std::cerr << "clip-probe: " << clipboard.error().chain_text() << "\n";
    return nullptr;
  }
  return std::move(*clipboard);
}

void print_sequence(std::uint32_t n) { std::cout << "SEQ " << n << std::endl; }

}  // namespace velkaro::tools::clip_probe
