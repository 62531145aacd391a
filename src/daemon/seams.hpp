#pragma once
// The steps of the start-up that later parts of the daemon carry out: the
// machine identity, the control endpoint, the display check, discovery and the
// request handler. Until they exist each one here does nothing, logs
// nothing and answers "not available".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "daemon/daemon_state.hpp"
#include "runtime/result.hpp"

#include <asio/awaitable.hpp>

namespace velkaro::daemon {

inline constexpr const char* kNotAvailable = "not available in this build";

Result<std::shared_ptr<const LocalIdentity>> load_or_create_identity(
    const std::string& machine_name);

// The control service's parts.
struct IpcServer {
  EventSender events;
  StatusSnapshot snapshot;
};
IpcServer new_ipc_server();

// Long-running tasks; without their parts they end at once.
asio::awaitable<Result<void>> run_ipc_listener(EventSender events, StatusSnapshot snapshot);
asio::awaitable<void> mdns_task(SharedState state, EventSender events, StatusSnapshot snapshot);
asio::awaitable<void> run_ipc_request_handler(SharedState state, EventSender events,
                                              StatusSnapshot snapshot, std::uint16_t port);

// Carries out the replay of a saved role; gives the error message of an
// `error` response, or nothing for any other response.
asio::awaitable<std::optional<std::string>> replay_role_request(const Role& role, SharedState state,
                                                                EventSender events,
                                                                StatusSnapshot snapshot,
                                                                std::uint16_t port);

// The two roles taken from the command line.
asio::awaitable<Result<void>> run_server_listener(SharedState state, std::uint16_t port,
                                                  EventSender events, StatusSnapshot snapshot);
asio::awaitable<Result<void>> client_round(std::string address, SharedState state,
                                           EventSender events, StatusSnapshot snapshot,
                                           std::uint16_t port);

}  // namespace velkaro::daemon
