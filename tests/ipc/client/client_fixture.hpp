#pragma once

// A real control endpoint (the server tests' fixture) and the means to run a
// client session against it on the same runtime, with what the client saw
// as text: each message as its line, "<end>" when the daemon closed the
// connection, "error: <text>" for a failure.

#include <optional>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "endpoint_fixture.hpp"
#include "ipc/client/control_connection.hpp"

namespace velkaro::ipc::client {

// block_on needs a result that can be made empty first.
template <typename T>
asio::awaitable<std::optional<T>> optional_of(asio::awaitable<T> task) {
  co_return co_await std::move(task);
}

inline asio::awaitable<std::string> next_message(ControlConnection& connection) {
  auto read = co_await connection.read_message();
  if (!read) co_return "error: " + read.error().text();
  if (!*read) co_return "<end>";
  co_return messages::write_ipc_message(**read);
}

class ClientFixture : public server::EndpointFixture {
 protected:
  ControlConnectOptions options() const {
    ControlConnectOptions o;
    o.address = "127.0.0.1:" + std::to_string(port_);
    o.token_path = token_path();
    return o;
  }

  // Runs `task` on the endpoint's runtime until it completes.
  template <typename T>
  T run(asio::awaitable<T> task) {
    return *rt_.block_on(optional_of(std::move(task)));
  }
};

}  // namespace velkaro::ipc::client
