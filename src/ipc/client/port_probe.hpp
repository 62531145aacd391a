#pragma once
// Whether a daemon of this user listens on the control port: a plain TCP
// connect, closed at once, with no byte sent. A listener of another user
// counts as none.

#include <string>

#include <asio/awaitable.hpp>

namespace velkaro::ipc::client {

asio::awaitable<bool> daemon_port_answers(std::string address);

}  // namespace velkaro::ipc::client
