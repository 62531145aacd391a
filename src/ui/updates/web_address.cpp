#include "ui/updates/web_address.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace velkaro::ui::updates {

namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_hex(char c) {
  return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
int hex_value(char c) {
  if (ascii_digit(c)) return c - '0';
  return lower(c) - 'a' + 10;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

enum class EncodeSet { kFragment, kQuery, kPath, kUserinfo };

bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c >= 0x7F) return true;
  const auto has = [c](std::string_view chars) {
    return chars.find(static_cast<char>(c)) != std::string_view::npos;
  };
  switch (set) {
    case EncodeSet::kFragment:
      return has(" \"<>`");
    case EncodeSet::kQuery:  // the special-query set
      return has(" \"#<>'");
    case EncodeSet::kPath:
      return has(" \"#<>?`{}");
    case EncodeSet::kUserinfo:
      return has(" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && ascii_hex(s[i + 1]) && ascii_hex(s[i + 2])) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// One IPv4 part: decimal, "0x" hex or "0" octal.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : s) {
    int d = -1;
    if (radix == 16 && ascii_hex(c)) d = hex_value(c);
    if (radix == 10 && ascii_digit(c)) d = c - '0';
    if (radix == 8 && c >= '0' && c <= '7') d = c - '0';
    if (d < 0) return std::nullopt;
    v = v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    if (v > 0xFFFFFFFFull) v = 0x100000000ull;  // too large either way; stop growing
  }
  return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

bool ends_in_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), ascii_digit)) return true;
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
         (last[1] == 'x' || last[1] == 'X');
}

Result<std::string> ipv4_host(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("an IPv4 address with more than four parts");
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return fail("an invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("an IPv4 address part out of range");
  }
  const auto limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail("an IPv4 address part out of range");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i) out.push_back('.');
  }
  return out;
}

Result<std::string> ipv6_host(std::string_view in) {
  const auto bad = [] { return fail("an invalid IPv6 address"); };
  std::array<std::uint16_t, 8> pieces{};
  int index = 0;
  int compress = -1;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad();
    p += 2;
    compress = ++index;
  }
  while (p < in.size()) {
    if (index == 8) return bad();
    if (at(p) == ':') {
      if (compress >= 0) return bad();
      ++p;
      compress = ++index;
      continue;
    }
    std::uint32_t value = 0;
    int length = 0;
    while (length < 4 && ascii_hex(at(p))) {
      value = value * 16 + static_cast<std::uint32_t>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0 || index > 6) return bad();
      p -= static_cast<std::size_t>(length);
      int seen = 0;
      while (p < in.size()) {
        int v = -1;
        if (seen > 0) {
          if (at(p) != '.' || seen >= 4) return bad();
          ++p;
        }
        if (!ascii_digit(at(p))) return bad();
        while (ascii_digit(at(p))) {
          if (v == 0) return bad();
          v = (v < 0 ? 0 : v * 10) + (at(p) - '0');
          if (v > 255) return bad();
          ++p;
        }
        pieces[index] = static_cast<std::uint16_t>(pieces[index] * 0x100 + v);
        ++seen;
        if (seen == 2 || seen == 4) ++index;
      }
      if (seen != 4) return bad();
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (p >= in.size()) return bad();
    } else if (p < in.size()) {
      return bad();
    }
    pieces[index++] = static_cast<std::uint16_t>(value);
  }
  if (compress >= 0) {
    int swaps = index - compress;
    index = 7;
    while (index != 0 && swaps > 0) {
      std::swap(pieces[index], pieces[compress + swaps - 1]);
      --index;
      --swaps;
    }
  } else if (index != 8) {
    return bad();
  }
  // The longest run of two or more zero pieces is written "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  constexpr std::string_view kHex = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::string piece;
    auto v = pieces[i];
    do {
      piece.insert(piece.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += piece;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

Result<std::string> host_of(std::string_view text) {
  if (text.empty()) return fail("empty host");
  if (text.front() == '[') {
    if (text.back() != ']') return fail("an invalid IPv6 address");
    return ipv6_host(text.substr(1, text.size() - 2));
  }
  std::string domain = percent_decode(text);
  for (char& c : domain) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80)
      return fail("a host with characters beyond ASCII, which this reader does not take");
    if (u <= 0x20 || u == 0x7F ||
        std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos) {
      return fail("a forbidden character in the host");
    }
    c = lower(c);
  }
  if (domain.empty()) return fail("empty host");
  if (ends_in_number(domain)) return ipv4_host(domain);
  return domain;
}

bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  std::string l;
  for (char c : s) l.push_back(lower(c));
  return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

}  // namespace

Result<WebAddress> parse_web_address(std::string_view raw) {
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string input;
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
  }
  std::string_view s = input;

  const auto colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || !ascii_alpha(s[0]) ||
      !std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return ascii_alpha(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.';
      })) {
    return fail("relative URL without a base");
  }
  WebAddress out;
  for (char c : s.substr(0, colon)) out.scheme.push_back(lower(c));
  std::string_view rest = s.substr(colon + 1);
  const auto port_default = default_port(out.scheme);
  if (!port_default) {
    // file and the schemes without a host are taken as they stand.
    out.href = out.scheme + ":" + std::string(rest);
    return out;
  }

  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  const auto authority_end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  std::string userinfo;
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const auto info = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    const auto sep = info.find(':');
    append_encoded(userinfo, info.substr(0, sep), EncodeSet::kUserinfo);
    if (sep != std::string_view::npos && sep + 1 < info.size()) {
      userinfo.push_back(':');
      append_encoded(userinfo, info.substr(sep + 1), EncodeSet::kUserinfo);
    }
  }
  std::string_view host_text = authority;
  std::string_view port_text;
  const auto bracket = authority.rfind(']');
  if (const auto pc = authority.rfind(':');
      pc != std::string_view::npos && (bracket == std::string_view::npos || pc > bracket)) {
    host_text = authority.substr(0, pc);
    port_text = authority.substr(pc + 1);
  }
  auto host = host_of(host_text);
  if (!host) return std::unexpected(std::move(host.error()));
  std::string port;
  if (!port_text.empty()) {
    if (!std::all_of(port_text.begin(), port_text.end(), ascii_digit)) return fail("invalid port");
    std::uint32_t value = 0;
    for (char c : port_text) {
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      if (value > 65535) return fail("invalid port");
    }
    if (value != *port_default) port = std::to_string(value);
  }

  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  rest.remove_prefix(path.size());
  std::vector<std::string> segments;
  if (!path.empty()) path.remove_prefix(1);
  for (;;) {
    const auto end = path.find_first_of("/\\");
    const auto segment = path.substr(0, end);
    const bool last = end == std::string_view::npos;
    if (double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      std::string encoded;
      append_encoded(encoded, segment, EncodeSet::kPath);
      segments.push_back(std::move(encoded));
    }
    if (last) break;
    path.remove_prefix(end + 1);
  }

  out.href = out.scheme + "://";
  if (!userinfo.empty()) out.href += userinfo + "@";
  out.href += *host;
  if (!port.empty()) out.href += ":" + port;
  for (const auto& segment : segments) out.href += "/" + segment;
  if (segments.empty()) out.href += "/";
  if (!rest.empty() && rest.front() == '?') {
    const auto hash = rest.find('#');
    out.href.push_back('?');
    append_encoded(out.href, rest.substr(1, hash == std::string_view::npos ? hash : hash - 1),
                   EncodeSet::kQuery);
    rest = hash == std::string_view::npos ? std::string_view() : rest.substr(hash);
  }
  if (!rest.empty() && rest.front() == '#') {
    out.href.push_back('#');
    append_encoded(out.href, rest.substr(1), EncodeSet::kFragment);
  }
  return out;
}

}  // namespace velkaro::ui::updates
