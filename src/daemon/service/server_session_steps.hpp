#pragma once
// The steps of a server session after the client's Hello, shared between the
// admission part (server_session.cpp) and the registration part
// (server_registration.cpp).

#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/protocol/message.hpp"
#include "daemon/service/server_session.hpp"
#include "ipc/records/peer_records.hpp"

namespace velkaro::daemon::service {

// What the session knows of its client, filled step by step.
struct ClientSession {
  std::string address;
  std::string fingerprint;
  std::string encryption;
  std::string legacy_code;
  core::protocol::HelloMessage hello;
  std::string machine_name;
  MachineId machine_id = 0;
  std::string peer_id;
  bool answers_pings = false;
  bool nonce_pairing = false;
  bool trusted_key = false;
  std::string code;
  bool legacy_flag = false;
  bool accepted_without_asking = false;
  bool paired = false;
};

// The client's displays as the control records name them: "{peer}-mon-{n}".
std::vector<ipc::records::MonitorInfo> control_monitors(
    const std::string& peer_id, const std::vector<core::protocol::MonitorInfo>& monitors);

// Registers the accepted client, serves its messages until it leaves, and
// takes it out again.
asio::awaitable<Result<void>> register_and_serve(ClientSession session,
                                                 std::shared_ptr<network::TlsStream> stream,
                                                 const ServerSessionInputs& inputs);

}  // namespace velkaro::daemon::service
