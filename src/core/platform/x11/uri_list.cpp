#include "core/platform/x11/uri_list.hpp"

namespace velkaro::core::platform::x11 {
namespace {

bool plain_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string build_uri_list(std::span<const std::filesystem::path> paths) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const auto& path : paths) {
    out += "file://";
    for (unsigned char c : path.native()) {
      if (plain_byte(c)) {
        out.push_back(static_cast<char>(c));
      } else {
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
      }
    }
    out += "\r\n";
  }
  return out;
}

std::optional<std::vector<std::filesystem::path>> read_uri_list(std::string_view text) {
  std::vector<std::filesystem::path> paths;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (!starts_with_nocase(line, "file://")) continue;  // another scheme
    line.remove_prefix(7);
    const std::size_t slash = line.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = line.substr(0, slash);
    if (!host.empty() && !starts_with_nocase(host, "localhost")) continue;  // another machine
    if (host.size() != 0 && host.size() != 9) continue;
    std::string_view encoded = line.substr(slash);
    // A query or fragment has no place in a file's URI.
    if (encoded.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
      if (encoded[i] != '%') {
        bytes.push_back(encoded[i]);
        continue;
      }
      if (i + 2 >= encoded.size()) return std::nullopt;
      const int hi = hex_value(encoded[i + 1]);
      const int lo = hex_value(encoded[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      const char c = static_cast<char>(hi * 16 + lo);
      if (c == '\0') return std::nullopt;
      bytes.push_back(c);
      i += 2;
    }
    paths.emplace_back(std::move(bytes));
  }
  return paths;
}

}  // namespace velkaro::core::platform::x11
