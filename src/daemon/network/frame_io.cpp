#include "daemon/network/frame_io.hpp"

#include <asio/error.hpp>

namespace velkaro::daemon::network {

std::vector<std::uint8_t> frame_bytes(std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> buf;
  buf.reserve(payload.size() + 4);
  const auto n = static_cast<std::uint32_t>(payload.size());
  buf.push_back(static_cast<std::uint8_t>(n >> 24));
  buf.push_back(static_cast<std::uint8_t>(n >> 16));
  buf.push_back(static_cast<std::uint8_t>(n >> 8));
  buf.push_back(static_cast<std::uint8_t>(n));
  buf.insert(buf.end(), payload.begin(), payload.end());
  return buf;
}

std::uint32_t frame_length_of(const std::array<std::uint8_t, 4>& p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

std::string io_error_text(const std::error_code& ec) {
  if (ec == asio::error::eof) return "end of file";
  return ec.message();
}

}  // namespace velkaro::daemon::network
