#pragma once
// Taking up the role saved in the settings at start-up, through the same
// dispatcher as a request from the desktop program.

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "daemon/control/request_handler.hpp"
#include "daemon/settings/settings.hpp"

namespace velkaro::daemon::control {

// startServer or connect for the role; gives the message of an error reply,
// or nothing for any other reply. An idle role asks nothing.
asio::awaitable<std::optional<std::string>> replay_role_request(const settings::Role& role,
                                                                HandlerContext& context);

}  // namespace velkaro::daemon::control
