#pragma once
// The control endpoint: a TCP listener on the loopback address. The token
// file is written only once the port is held, so a token file always
// belongs to the daemon that listens.

#include <filesystem>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "ipc/endpoint/ipc_endpoint.hpp"
#include "ipc/server/ipc_connection.hpp"
#include "ipc/server/ipc_server.hpp"
#include "runtime/result.hpp"

namespace velkaro::ipc::server {

struct IpcEndpointOptions {
  std::string address = kIpcAddress;
  std::filesystem::path token_path;  // empty: ipc_token_path()
  IpcConnectionLimits limits;
};

struct BoundIpcEndpoint {
  asio::ip::tcp::acceptor acceptor;
  std::string address;  // the text it was bound from
  std::shared_ptr<const std::string> token;
};

// Whether a peer may use the endpoint: any 127.x.x.x, or ::1.
bool is_local_peer(const asio::ip::address& address);

// "127.0.0.1:5000", "[::1]:5000".
std::string endpoint_text(const asio::ip::tcp::endpoint& endpoint);

// Binds the first address `options.address` resolves to, then writes a new
// token. Nothing is written when the bind fails.
asio::awaitable<Result<BoundIpcEndpoint>> bind_ipc_endpoint(const IpcEndpointOptions& options);

// Accepts connections forever, one task each. While `limits.max_authenticating`
// connections wait for their first line, a further one is closed at once
// without a byte.
asio::awaitable<void> accept_ipc_connections(BoundIpcEndpoint endpoint, IpcServer server,
                                             IpcConnectionLimits limits);

// Binds, logs "IPC server listening on ..." and accepts forever. Returns only
// when the endpoint cannot start; the caller ends the process then. The
// options have no default argument and callers pass a named object: g++ 12
// copies a temporary class-type argument of a coroutine awaited in place into
// the coroutine's frame byte for byte, so its short strings would later free
// memory they do not own. The rule that follows holds everywhere in this
// code: a value that an awaited expression takes (a braced temporary such
// as `Message{Ping{}}`, a closure, an argument converted to the parameter's
// type) is named in a statement before the co_await and passed by name,
// trivially destructible or not, because g++ 12 may also destroy such a
// temporary twice.
asio::awaitable<Result<void>> run_ipc_listener(IpcServer server, IpcEndpointOptions options);

}  // namespace velkaro::ipc::server
