#pragma once

// Who is trusted, decided after the TLS handshake by comparing the presented
// certificate's fingerprint with the one pinned in the settings: a server pins
// clients under their peer identifier, a client pins servers under the host
// text the user gave.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace velkaro::daemon::security {

// "peer-" and the machine id as 16 lower-case hexadecimal digits.
std::string peer_id_for(std::uint64_t machine_id);

enum class ClientTrust {
  kTrusted,                // pinned with this very key: let in without asking
  kAcceptedAutomatically,  // automatic acceptance of a client never pinned
  kAskUser,                // a new client: the user decides
  kAskUserKeyChanged,      // pinned with another key: the user decides again
};

// The server's decision for a client. A client whose key differs from its
// pinned one is always put to the user, automatic acceptance or not: a changed
// key is exactly what a machine in between would show.
ClientTrust decide_client_trust(const std::map<std::string, std::string>& trusted_clients,
                                std::string_view peer_id, std::string_view fingerprint,
                                bool auto_accept);

enum class ServerKeyCheck {
  kKnown,         // pinned with this key
  kFirstContact,  // no pin yet: pinned after the Welcome
  kChanged,       // pinned with another key: the attempt stops
};

// The client's check of a server's key against `knownServers`.
ServerKeyCheck check_server_key(const std::map<std::string, std::string>& known_servers,
                                std::string_view host, std::string_view fingerprint);

// The failure of an attempt to a server whose key changed. Callers recognise
// it by its type; `error()` gives the text for people.
struct ServerKeyChanged {
  static constexpr std::string_view kText = "the server presents a different key than before";
  Error error() const { return Error(std::string(kText)); }
};

// The user log text for a server whose key changed.
std::string server_key_changed_entry(std::string_view host);

}  // namespace velkaro::daemon::security
