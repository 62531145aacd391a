#include "ipc/server/ipc_listener.hpp"

#include <chrono>
#include <utility>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "ipc/server/ipc_token.hpp"
#include "ipc/server/server_log.hpp"
#include "runtime/listening_socket.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_set.hpp"

namespace velkaro::ipc::server {

namespace {

asio::awaitable<void> run_connection(asio::ip::tcp::socket socket, std::string peer,
                                     IpcConnectionParts parts, IpcConnectionLimits limits) {
  auto ended =
      co_await serve_ipc_connection(std::move(socket), std::move(peer), std::move(parts), limits);
  if (!ended) server_log().debug("IPC client disconnected: {}", ended.error().text());
}

}  // namespace

bool is_local_peer(const asio::ip::address& address) {
  if (address.is_v4()) return address.to_v4().to_bytes()[0] == 127;
  return address.is_v6() && address.to_v6() == asio::ip::address_v6::loopback();
}

std::string endpoint_text(const asio::ip::tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  const auto port = std::to_string(endpoint.port());
  if (address.is_v6()) return "[" + address.to_string() + "]:" + port;
  return address.to_string() + ":" + port;
}

asio::awaitable<Result<BoundIpcEndpoint>> bind_ipc_endpoint(const IpcEndpointOptions& options) {
  auto ex = co_await asio::this_coro::executor;
  const auto where = split_ipc_address(options.address);
  if (!where) co_return fail("could not resolve to any address");
  asio::ip::tcp::resolver resolver(ex);
  auto [resolve_ec, found] = co_await resolver.async_resolve(
      where->host, where->port, asio::ip::resolver_base::numeric_service,
      asio::experimental::as_tuple(asio::use_awaitable));
  if (resolve_ec) co_return fail(resolve_ec.message());
  if (found.empty()) co_return fail("could not resolve to any address");

  asio::ip::tcp::acceptor acceptor(ex);
  std::error_code last;
  bool bound = false;
  for (const auto& entry : found) {
    const std::error_code ec = runtime::open_listening_socket(acceptor, entry.endpoint());
    if (!ec) {
      bound = true;
      break;
    }
    last = ec;
  }
  if (!bound) co_return fail(last.message());

  auto path = options.token_path;
  if (path.empty()) {
    auto found_path = ipc_token_path();
    if (!found_path) co_return std::unexpected(std::move(found_path.error()));
    path = *found_path;
  }
  auto token = write_ipc_token(path);
  if (!token) co_return std::unexpected(std::move(token.error()));
  co_return BoundIpcEndpoint{std::move(acceptor), options.address,
                             std::make_shared<const std::string>(std::move(*token))};
}

asio::awaitable<void> accept_ipc_connections(BoundIpcEndpoint endpoint, IpcServer server,
                                             IpcConnectionLimits limits) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer pause(ex);
  AuthGate gate(limits.max_authenticating);
  // The connections end with the listener: when it is aborted, this set
  // aborts them, so that none is left waiting on its socket.
  runtime::TaskSet connections(ex);
  for (;;) {
    auto [ec, socket] =
        co_await endpoint.acceptor.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) {
      if (ec == asio::error::operation_aborted) co_return;
      server_log().error("Failed to accept IPC connection: {}", ec.message());
      // A failing accept (too many open files, say) would otherwise spin.
      pause.expires_after(std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      continue;
    }
    std::error_code peer_ec;
    const auto remote = socket.remote_endpoint(peer_ec);
    if (peer_ec) continue;  // gone already
    const std::string peer = endpoint_text(remote);
    if (!is_local_peer(remote.address())) {
      server_log().warn("Rejected non-localhost IPC connection from {}", peer);
      socket.close(peer_ec);
      continue;
    }
    auto pass = gate.try_enter();
    if (!pass) {
      server_log().debug(
          "Closed an IPC connection from {} at once: {} connections wait for a token", peer,
          limits.max_authenticating);
      socket.close(peer_ec);
      continue;
    }
    // Subscribed before anything else: every event from here on reaches the
    // connection once it has authenticated.
    IpcConnectionParts parts{server.events.subscribe(), server.requests, server.snapshot,
                             endpoint.token, std::move(pass)};
    server_log().debug("New IPC client connected from {}", peer);
    connections.spawn(run_connection(std::move(socket), peer, std::move(parts), limits),
                      "ipc connection");
  }
}

asio::awaitable<Result<void>> run_ipc_listener(IpcServer server, IpcEndpointOptions options) {
  auto bound = co_await bind_ipc_endpoint(options);
  if (!bound) co_return std::unexpected(std::move(bound.error()));
  server_log().info("IPC server listening on {}", bound->address);
  co_await accept_ipc_connections(std::move(*bound), std::move(server), options.limits);
  co_return Result<void>{};
}

}  // namespace velkaro::ipc::server
