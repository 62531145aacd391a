#include "daemon/server_address.hpp"

#include <array>
#include <optional>

// inet_pton and inet_ntop from each system's own header.
#include <asio/detail/socket_types.hpp>

namespace velkaro::daemon {

namespace {

constexpr const char* kEnterAddress = "Enter the server's name or address.";

std::unexpected<Error> not_a_port(std::string_view text) {
  return fail("'" + std::string(text) + "' isn't a port number.");
}

// An optional "+" and one or more ASCII digits worth at most 65535.
std::optional<std::uint16_t> port_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> digits_port(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  return port_text(text);
}

// A complete socket address: a.b.c.d:port or [v6(%scope)]:port.
std::optional<ServerAddress> socket_address(std::string_view text) {
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    auto inside = text.substr(1, close - 1);
    const auto port = digits_port(text.substr(close + 2));
    if (!port) return std::nullopt;
    if (const auto pct = inside.find('%'); pct != std::string_view::npos) {
      const auto scope = inside.substr(pct + 1);
      if (scope.empty()) return std::nullopt;
      std::uint64_t value = 0;
      for (char c : scope) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFu) return std::nullopt;
      }
      inside = inside.substr(0, pct);
    }
    const std::string host(inside);
    in6_addr addr{};
    if (::inet_pton(AF_INET6, host.c_str(), &addr) != 1) return std::nullopt;
    std::array<char, INET6_ADDRSTRLEN> out{};
    if (::inet_ntop(AF_INET6, &addr, out.data(), out.size()) == nullptr) return std::nullopt;
    return ServerAddress{std::string(out.data()), *port};
  }
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string host(text.substr(0, colon));
  const auto port = digits_port(text.substr(colon + 1));
  if (!port) return std::nullopt;
  in_addr addr{};
  if (::inet_pton(AF_INET, host.c_str(), &addr) != 1) return std::nullopt;
  std::array<char, INET_ADDRSTRLEN> out{};
  if (::inet_ntop(AF_INET, &addr, out.data(), out.size()) == nullptr) return std::nullopt;
  return ServerAddress{std::string(out.data()), *port};
}

}  // namespace

Result<ServerAddress> parse_server_address(std::string_view text, std::uint16_t default_port) {
  const auto trimmed = trim_unicode_white_space(text);
  if (trimmed.empty()) return fail(kEnterAddress);
  if (auto sa = socket_address(trimmed)) return *sa;
  if (trimmed.front() == '[') {
    const auto rest = trimmed.substr(1);
    if (const auto split = rest.find("]:"); split != std::string_view::npos) {
      const auto port_part = rest.substr(split + 2);
      const auto port = port_text(port_part);
      if (!port) return not_a_port(port_part);
      const auto host = rest.substr(0, split);
      if (trim_unicode_white_space(host).empty()) return fail(kEnterAddress);
      return ServerAddress{std::string(host), *port};
    }
  }
  const auto colon = trimmed.rfind(':');
  if (colon == std::string_view::npos) return ServerAddress{std::string(trimmed), default_port};
  const auto before = trimmed.substr(0, colon);
  if (before.find(':') != std::string_view::npos) {
    return ServerAddress{std::string(trimmed), default_port};
  }
  const auto port_part = trimmed.substr(colon + 1);
  const auto port = port_text(port_part);
  if (!port) return not_a_port(port_part);
  const auto host = trim_unicode_white_space(before);
  if (host.empty()) return fail(kEnterAddress);
  return ServerAddress{std::string(host), *port};
}

}  // namespace velkaro::daemon
