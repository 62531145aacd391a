#pragma once
// The client session's loop: messages the daemon addresses to the server,
// clipboard messages, three timers (input status and settle check every
// 500 ms, keep-awake pings every 50 ms, liveness every 250 ms) and the
// server's frames, polled from a random start each turn.

#include <asio/awaitable.hpp>

#include "core/protocol/message.hpp"
#include "daemon/service/client_link_io.hpp"
#include "daemon/service/client_session_values.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/queue.hpp"

namespace velkaro::daemon::service {

struct ClientLoopInputs {
  runtime::BroadcastReceiver<core::protocol::Message> role_messages;
  runtime::Receiver<core::protocol::Message> clipboard_outgoing;
  runtime::Receiver<ServerFrame> frames;
  // The input status the server was told at the start.
  bool input_enabled_sent = true;
};

// Runs until one of the loop's ends (see the log texts in the source);
// the caller then runs the end of the session.
asio::awaitable<void> run_client_loop(ClientSessionValues& s, ClientLoopInputs& in);

}  // namespace velkaro::daemon::service
