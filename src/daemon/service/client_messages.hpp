#pragma once
// What a client does with each message from its server: inject input, show
// or hide its cursor as the input comes and goes, take over the layout, pass
// clipboard content and serving requests on, answer pings, forward notices.

#include <asio/awaitable.hpp>

#include "core/protocol/message.hpp"
#include "daemon/service/client_session_values.hpp"

namespace velkaro::daemon::service {

enum class AfterMessage { kGoOn, kEndLoop };

// Handles one message; `input_enabled` is this machine's flag as read once
// for it.
asio::awaitable<AfterMessage> handle_server_message(ClientSessionValues& s,
                                                    core::protocol::Message message,
                                                    bool input_enabled);

}  // namespace velkaro::daemon::service
