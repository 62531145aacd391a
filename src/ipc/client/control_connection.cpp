#include "ipc/client/control_connection.hpp"

#include <utility>

#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "ipc/client/ipc_token_reader.hpp"
#include "ipc/client/listener_owner.hpp"

namespace velkaro::ipc::client {

namespace {

constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace

asio::awaitable<Result<ControlConnection>> ControlConnection::connect(std::string address,
                                                                      std::size_t line_cap) {
  auto ex = co_await asio::this_coro::executor;
  const auto where = split_ipc_address(address);
  if (!where) co_return fail("could not resolve to any address");
  asio::ip::tcp::resolver resolver(ex);
  auto [resolve_ec, found] = co_await resolver.async_resolve(where->host, where->port, kAsTuple);
  if (resolve_ec) co_return fail(resolve_ec.message());
  if (found.empty()) co_return fail("could not resolve to any address");
  asio::ip::tcp::socket socket(ex);
  auto [connect_ec, ignored] = co_await asio::async_connect(socket, found, kAsTuple);
  (void)ignored;
  if (connect_ec) co_return fail(connect_ec.message());
  co_return ControlConnection(std::move(socket), line_cap);
}

asio::awaitable<Result<ControlConnection>> ControlConnection::open(ControlConnectOptions options) {
  auto connection = co_await connect(options.address, options.line_cap);
  if (!connection) co_return connection;
  // The token goes only to a listener of this user; another user's program
  // on the port is treated as no daemon at all, before a byte is sent.
  if (auto owner = connection->check_listener(); !owner) {
    co_return std::unexpected(std::move(owner.error()));
  }
  auto path = options.token_path;
  if (path.empty()) {
    auto found = ipc_token_path();
    if (!found) co_return fail("No IPC token from the daemon: " + found.error().text());
    path = std::move(*found);
  }
  auto token = read_ipc_token(path);
  if (!token) co_return fail("No IPC token from the daemon: " + token.error().text());
  auto sent = co_await connection->authenticate(*token);
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  co_return connection;
}

Result<void> ControlConnection::check_listener() {
  std::error_code ec;
  const auto peer = socket_.remote_endpoint(ec);
  if (ec) return fail(ec.message());
  return check_listener_owner(peer);
}

asio::awaitable<Result<void>> ControlConnection::authenticate(std::string_view token) {
  const messages::IpcMessage message = messages::Auth{std::string(token)};
  co_return co_await send(message);
}

asio::awaitable<Result<void>> ControlConnection::write_line(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 1);
  out.append(line);
  out.push_back('\n');
  auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(out), kAsTuple);
  (void)n;
  if (ec) co_return fail(ec.message());
  co_return Result<void>{};
}

asio::awaitable<Result<void>> ControlConnection::send(const messages::IpcMessage& message) {
  std::string out;
  out.reserve(128);
  messages::write_ipc_message(message, out);
  co_return co_await write_line(out);
}

asio::awaitable<Result<void>> ControlConnection::send_request(messages::IpcRequest request) {
  const messages::IpcMessage message = messages::Request{std::move(request)};
  co_return co_await send(message);
}

asio::awaitable<Result<std::optional<std::string>>> ControlConnection::read_line() {
  auto read = co_await ipc::read_line(socket_, buffer_, line_cap_);
  switch (read.kind) {
    case LineRead::Kind::kEnd:
      co_return std::optional<std::string>{};
    case LineRead::Kind::kFailed:
      co_return fail(std::move(read.text));
    case LineRead::Kind::kLine:
      break;
  }
  if (!read.text.empty() && read.text.back() == '\n') read.text.pop_back();
  co_return std::optional<std::string>{std::move(read.text)};
}

asio::awaitable<Result<std::optional<messages::IpcMessage>>> ControlConnection::read_message() {
  for (;;) {
    auto line = co_await read_line();
    if (!line) co_return std::unexpected(std::move(line.error()));
    if (!*line) co_return std::optional<messages::IpcMessage>{};
    auto message = messages::read_ipc_message(**line);
    if (message) co_return std::optional<messages::IpcMessage>{std::move(*message)};
  }
}

void ControlConnection::shutdown_send() {
  std::error_code ec;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
}

void ControlConnection::close() {
  if (!socket_.is_open()) return;
  std::error_code ec;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  socket_.close(ec);
}

}  // namespace velkaro::ipc::client
