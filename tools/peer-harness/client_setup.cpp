#include "client_setup.hpp"

#include <cstdio>
#include <exception>

namespace peer_harness {

namespace sec = velkaro::daemon::security;
using asio::ip::tcp;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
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
