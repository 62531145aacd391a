#pragma once
// One control connection: the client authenticates with the current token
// within a time limit, then sends one request per line. getStatus and ping
// are answered here; every other request goes to the request handler, and
// its reply is written before the next line is read, so replies leave in the
// order of the requests. Events are written between replies.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "ipc/lines/line_reader.hpp"
#include "ipc/server/auth_gate.hpp"
#include "ipc/server/ipc_server.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace velkaro::ipc::server {

struct IpcConnectionLimits {
  runtime::Clock* clock = &runtime::system_clock();
  runtime::Clock::duration auth_limit = std::chrono::seconds(5);
  LineCaps caps;
  // How many connections may wait for their first line at once.
  std::size_t max_authenticating = kMaxAuthenticating;
};

struct IpcConnectionParts {
  EventReceiver events;  // subscribed when the connection was accepted
  RequestSender requests;
  StatusSnapshot snapshot;
  std::shared_ptr<const std::string> token;
  // The connection's place among those still authenticating, given back as
  // soon as its first line has been dealt with.
  AuthPass auth_pass;
};

// Serves the connection until the client goes away. A refused
// authentication and a clean close by the client end without an error; a
// read or write failure after authentication is the error.
asio::awaitable<Result<void>> serve_ipc_connection(asio::ip::tcp::socket socket, std::string peer,
                                                   IpcConnectionParts parts,
                                                   IpcConnectionLimits limits = {});

}  // namespace velkaro::ipc::server
