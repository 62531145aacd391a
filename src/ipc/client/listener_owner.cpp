#include "ipc/client/listener_owner.hpp"

#include <cerrno>

#include <array>
#include <charconv>
#include <cstring>
#include <system_error>

namespace velkaro::ipc::client {

namespace {

asio::ip::address_v6 as_v6(const asio::ip::address& a) {
  if (a.is_v6()) return a.to_v6();
  return asio::ip::make_address_v6(asio::ip::v4_mapped, a.to_v4());
}

// Whether a listener bound to `bound` accepts connections addressed to `to`.
bool accepts(const asio::ip::address& bound, const asio::ip::address& to) {
  if (bound == to) return true;
  if (bound.is_v4()) {
    if (to.is_v4()) return bound.to_v4().is_unspecified();
    return to.to_v6().is_v4_mapped() &&
           (bound.to_v4().is_unspecified() ||
            bound.to_v4() == asio::ip::make_address_v4(asio::ip::v4_mapped, to.to_v6()));
  }
  // An IPv6 listener takes IPv4 connections as mapped addresses unless it is
  // IPv6-only, which the rows do not tell: counted as one that could.
  const auto b6 = bound.to_v6();
  return b6.is_unspecified() || b6 == as_v6(to);
}

bool parse_hex(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return false;
  const auto* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out, 16);
  return ec == std::errc{} && p == end;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// The kernel prints each 32-bit word of the address as the number it holds
// in memory, so the bytes are recovered in this machine's byte order.
bool parse_address(std::string_view hex, bool ipv6, asio::ip::address& out) {
  const std::size_t words = ipv6 ? 4 : 1;
  if (hex.size() != words * 8) return false;
  std::array<unsigned char, 16> bytes{};
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t value = 0;
    if (!parse_hex(hex.substr(w * 8, 8), value)) return false;
    const auto word = static_cast<std::uint32_t>(value);
    std::memcpy(bytes.data() + w * 4, &word, 4);
  }
  if (ipv6) {
    out = asio::ip::address_v6(bytes);
  } else {
    out = asio::ip::address_v4({bytes[0], bytes[1], bytes[2], bytes[3]});
  }
  return true;
}

}  // namespace

bool listener_is_ours(std::span<const ListenerRow> rows, const asio::ip::tcp::endpoint& peer,
                      const std::function<bool(std::uint64_t)>& is_ours) {
  bool found = false;
  for (const auto& row : rows) {
    if (row.port != peer.port() || !accepts(row.address, peer.address())) continue;
    if (!is_ours(row.owner)) return false;
    found = true;
  }
  return found;
}

std::vector<ListenerRow> parse_proc_net_listeners(std::string_view text, bool ipv6) {
  constexpr std::string_view kListen = "0A";
  std::vector<ListenerRow> rows;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    const auto line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    const auto fields = fields_of(line);
    if (fields.size() < 8 || fields[3] != kListen) continue;
    const auto colon = fields[1].find(':');
    if (colon == std::string_view::npos) continue;
    ListenerRow row;
    std::uint64_t port = 0;
    std::uint64_t uid = 0;
    if (!parse_address(fields[1].substr(0, colon), ipv6, row.address)) continue;
    if (!parse_hex(fields[1].substr(colon + 1), port) || port > 0xFFFF) continue;
    auto [p, ec] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
    if (ec != std::errc{} || p != fields[7].data() + fields[7].size()) continue;
    row.port = static_cast<std::uint16_t>(port);
    row.owner = uid;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string refused_connection_text() {
  return std::error_code(ECONNREFUSED, std::system_category()).message();
}

}  // namespace velkaro::ipc::client
