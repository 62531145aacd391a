#pragma once
// The client session's loop: messages the daemon addresses to the server,
// clipboard messages, three timers (input status and settle check every
// 500 ms, keep-awake pings every 50 ms, liveness every 250 ms) and the
// server's frames, polled from a random start each turn.

#include <memory>

#include <asio/awaitable.hpp>

#include "core/protocol/message.hpp"
#include "daemon/network/client_link_io.hpp"
#include "daemon/service/client_input_turn.hpp"
#include "daemon/service/client_session_values.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/queue.hpp"

namespace velkaro::daemon::service {

using network::ServerFrame;

struct ClientLoopInputs {
  runtime::BroadcastReceiver<core::protocol::Message> role_messages;
  runtime::Receiver<core::protocol::Message> clipboard_outgoing;
  runtime::Receiver<ServerFrame> frames;
  // The input status the server was told at the start.
  bool input_enabled_sent = true;
  // Shared with the frame reader, which may handle input frames itself.
  std::shared_ptr<InputTurn> turn;
};

// Runs until one of the loop's ends (see the log texts in the source);
// the caller then runs the end of the session.
asio::awaitable<void> run_client_loop(ClientSessionValues& s, ClientLoopInputs& in);

// The reader's offer of a frame: an Input or MouseMove frame is decoded and
// handled here, on the reader's turn, when the turn is free; anything else
// is handed on to the loop.
asio::awaitable<AtOnce> handle_frame_at_once(ClientSessionValues& s, InputTurn& turn,
                                             ServerFrame& frame);

}  // namespace velkaro::daemon::service
