#pragma once
// The client end of one control connection: connects to the daemon's
// loopback control port, authenticates with the token of the daemon's
// current run, writes request lines and reads the daemon's lines (replies,
// each in the order of its request, and events between them).
//
// The daemon answers nothing to the authentication: a good token is
// followed by the replies to the requests, a wrong one by the end of the
// connection. One read and one write may be under way at the same time, as
// long as both run on the same strand (or a single-threaded context).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "ipc/endpoint/ipc_endpoint.hpp"
#include "ipc/lines/line_reader.hpp"
#include "ipc/messages/ipc_message.hpp"
#include "runtime/result.hpp"

namespace velkaro::ipc::client {

struct ControlConnectOptions {
  std::string address = kIpcAddress;  // "host:port", "[::1]:port"
  std::filesystem::path token_path;   // empty: ipc_token_path()
  std::size_t line_cap = kIpcLineCap;
};

class ControlConnection {
 public:
  // Connects to `address` without authenticating; fails with the system's
  // reason (or "could not resolve to any address").
  static asio::awaitable<Result<ControlConnection>> connect(std::string address,
                                                            std::size_t line_cap = kIpcLineCap);

  // Connects, checks that the listener belongs to this user (a listener of
  // another user fails like a refused connection, and nothing is sent to
  // it), reads the token file and authenticates: the whole start of a
  // session. A token that cannot be read fails with "No IPC token from the
  // daemon: <reason>".
  static asio::awaitable<Result<ControlConnection>> open(ControlConnectOptions options = {});

  ControlConnection(ControlConnection&&) noexcept = default;
  ControlConnection& operator=(ControlConnection&&) noexcept = default;
  ~ControlConnection() { close(); }

  // Fails with the text of a refused connection unless the listening end of
  // this connection belongs to this user.
  Result<void> check_listener();

  // Writes the auth line with `token`.
  asio::awaitable<Result<void>> authenticate(std::string_view token);

  // Writes `line` and a line feed, all of it.
  asio::awaitable<Result<void>> write_line(std::string_view line);
  asio::awaitable<Result<void>> send(const messages::IpcMessage& message);
  asio::awaitable<Result<void>> send_request(messages::IpcRequest request);

  // The next line from the daemon, without its line feed; nothing once the
  // daemon has closed the connection. A line longer than the cap, or one
  // that is not UTF-8, fails, and the connection is of no further use.
  asio::awaitable<Result<std::optional<std::string>>> read_line();

  // The next line that reads as a message, skipping any that does not (a
  // newer daemon may send what this client does not know); nothing once the
  // daemon has closed the connection.
  asio::awaitable<Result<std::optional<messages::IpcMessage>>> read_message();

  // Ends the sending side: the daemon reads the end of the stream and closes
  // its side after its last reply.
  void shutdown_send();
  void close();

 private:
  ControlConnection(asio::ip::tcp::socket socket, std::size_t line_cap)
      : socket_(std::move(socket)), line_cap_(line_cap) {}

  asio::ip::tcp::socket socket_;
  std::size_t line_cap_;
  std::string buffer_;
};

}  // namespace velkaro::ipc::client
