#include "client_setup.hpp"

#include <charconv>
#include <cstdio>
#include <exception>
#include <system_error>

namespace peer_harness {

namespace sec = velkaro::daemon::security;
using asio::ip::tcp;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::optional<std::uint64_t> decimal_number(const std::string& text) {
  std::uint64_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || at != end || text.empty()) return std::nullopt;
  return value;
}

std::optional<ClientSetup> prepare_client(asio::io_context& io,
                                          const std::map<std::string, std::string>& values) {
  auto identity = sec::load_or_create_identity_in(values.at("--config"), values.at("--name"));
  if (!identity) {
    say("CLOSED " + identity.error().text());
    return std::nullopt;
  }
  ClientSetup setup{std::move(*identity), {}};
  try {
    tcp::resolver resolver(io);
    for (const auto& entry :
         resolver.resolve(tcp::v4(), values.at("--host"), values.at("--port"))) {
      setup.server.push_back(entry.endpoint());
    }
  } catch (const std::exception& e) {
    say(std::string("CLOSED ") + e.what());
    return std::nullopt;
  }
  return setup;
}

}  // namespace peer_harness
