#pragma once
// The steps of the start-up that later parts of the daemon carry out: the
// machine identity, the display check and discovery. Until they exist each
// one here does nothing, logs nothing and answers "not available".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "daemon/daemon_state.hpp"
#include "runtime/result.hpp"

#include <asio/awaitable.hpp>

namespace velkaro::daemon {

inline constexpr const char* kNotAvailable = "not available in this build";

// The two roles taken from the command line.
asio::awaitable<Result<void>> run_server_listener(SharedState state, std::uint16_t port,
                                                  EventSender events, StatusSnapshot snapshot);
asio::awaitable<Result<void>> client_round(std::string address, SharedState state,
                                           EventSender events, StatusSnapshot snapshot,
                                           std::uint16_t port);

}  // namespace velkaro::daemon
