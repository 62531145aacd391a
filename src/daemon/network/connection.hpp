#pragma once

// A client's connection to a server: TCP to the first address that answers,
// the version handshake in the clear, then TLS 1.3 with this machine's
// identity. The server's key is checked by the caller against its pin.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>
#include <memory>
#include <string>
#include <vector>

#include "daemon/security/identity.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::network {

using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;

struct ServerConnection {
  std::unique_ptr<TlsStream> stream;
  std::string server_fingerprint;
  std::string encryption;
  asio::ip::tcp::endpoint server_address;
  // The machine that answered with its Welcome; empty and 0 until then.
  std::string peer_name;
  std::uint64_t peer_machine_id = 0;
};

// Keepalive on, first probe after 10 s, then every 5 s, dead after 3.
void enable_tcp_keepalive(asio::ip::tcp::socket& socket);

// Tries `addresses` in order (3 s each but the last), then runs the version
// handshake and TLS within the admission limit. The stream is made on a new
// strand of its own (connection_strand.hpp), where all of this runs; whoever
// uses it afterwards runs on `stream->get_executor()` too.
asio::awaitable<Result<ServerConnection>> connect_to_server(
    std::vector<asio::ip::tcp::endpoint> addresses,
    std::shared_ptr<const security::LocalIdentity> identity,
    runtime::Clock& clock = runtime::system_clock());

}  // namespace velkaro::daemon::network
