#pragma once
// What each role itself runs: the server listener, the client's one
// connection and its reconnect loop. The entries of roles.hpp start and stop
// them. Every build has all three (built_role_bodies); the bodies are passed
// in rather than called directly so that tests can put their own in place of
// one, for example a listener that only waits for its stop. A body that is
// not set fails its start with the texts below.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/protocol/message.hpp"
#include "daemon/daemon_state.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/result.hpp"
#include "runtime/watch.hpp"

namespace velkaro::daemon::service {

// A role taken from the command line that this build does not have.
inline constexpr const char* kNotAvailable = "not available in this build";
// A role asked for by request that this build does not have.
inline constexpr const char* kServerRoleMissing = "the server role is not available in this build";
inline constexpr const char* kClientRoleMissing = "the client role is not available in this build";

// Messages a role's broadcast channel holds for a slow receiver.
inline constexpr std::size_t kRoleChannelCapacity = 64;

// What a role task is given of the daemon.
struct RoleContext {
  SharedState state;
  EventSender events;
  StatusSnapshot snapshot;
};

struct ServerListenerStart {
  RoleContext context;
  std::uint16_t port = 0;
  // Becomes true when the role is to end.
  runtime::WatchReceiver<bool> stop;
  runtime::BroadcastReceiver<core::protocol::Message> role_messages;
  // Listens on 127.0.0.1 only instead of every address (a program that runs
  // a server half for itself, where no other machine may connect).
  bool loopback_only = false;
};

struct ClientStart {
  RoleContext context;
  std::string host;
  std::uint16_t port = 0;
  runtime::BroadcastReceiver<core::protocol::Message> role_messages;
};

struct ReconnectStart {
  RoleContext context;
  std::string host;
  std::uint16_t port = 0;
};

struct RoleBodies {
  // Runs until its stop signal; fails when the port cannot be bound.
  std::function<asio::awaitable<Result<void>>(ServerListenerStart)> server_listener;
  // One connection to the server and its exchange, nothing more.
  std::function<asio::awaitable<Result<void>>(ClientStart)> client_round;
  // Connects again and again until it is aborted.
  std::function<asio::awaitable<void>(ReconnectStart)> reconnect_loop;
};

// The daemon's own bodies; tests replace single ones.
RoleBodies built_role_bodies();

}  // namespace velkaro::daemon::service
