#include "daemon/security/trust.hpp"

#include <fmt/format.h>

namespace velkaro::daemon::security {

std::string peer_id_for(std::uint64_t machine_id) {
  return fmt::format("peer-{:016x}", machine_id);
}

ClientTrust decide_client_trust(const std::map<std::string, std::string>& trusted_clients,
                                std::string_view peer_id, std::string_view fingerprint,
                                bool auto_accept) {
  auto it = trusted_clients.find(std::string(peer_id));
  if (it == trusted_clients.end()) {
    return auto_accept ? ClientTrust::kAcceptedAutomatically : ClientTrust::kAskUser;
  }
  return it->second == fingerprint ? ClientTrust::kTrusted : ClientTrust::kAskUserKeyChanged;
}

ServerKeyCheck check_server_key(const std::map<std::string, std::string>& known_servers,
                                std::string_view host, std::string_view fingerprint) {
  auto it = known_servers.find(std::string(host));
  if (it == known_servers.end()) return ServerKeyCheck::kFirstContact;
  return it->second == fingerprint ? ServerKeyCheck::kKnown : ServerKeyCheck::kChanged;
}

std::string server_key_changed_entry(std::string_view host) {
  return fmt::format(
      "The server at {} presents a different key than before. This machine does not connect to "
      "it until its new key is trusted.",
      host);
}

}  // namespace velkaro::daemon::security
