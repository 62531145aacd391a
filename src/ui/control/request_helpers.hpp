#pragma once
// The only ways in which commands, the tray and the update checks talk to
// the daemon over the shared client. Each step has a time limit and every
// failure becomes one of three texts for the user ("The background service
// isn't running.", "... didn't answer.", "... gave an unexpected answer."),
// or the daemon's own text when it answered `error`.
//
// client_handle, daemon_request and request_status work on the holder's
// content: the caller takes the holder's lock first and passes what it
// holds, so that the helper can replace or empty it:
//
//   auto holder = slot.holder();
//   auto held = co_await holder->lock();
//   auto status = co_await request_status(*held, slot.options());

#include <optional>

#include <asio/awaitable.hpp>

#include "ipc/client/ipc_client.hpp"
#include "ipc/messages/ipc_request.hpp"
#include "ipc/messages/ipc_response.hpp"
#include "ipc/records/daemon_status.hpp"
#include "runtime/result.hpp"
#include "ui/control/client_options.hpp"
#include "ui/control/client_slot.hpp"
#include "ui/control/frontend_topology.hpp"

namespace velkaro::ui {

using HeldClient = std::optional<ipc::client::IpcClient>;

// True when `client` ends up holding a connected client: the one it held,
// or a new one connected within the connect limit. A failed or abandoned
// connect empties it; the reason is not reported.
asio::awaitable<bool> client_handle(HeldClient& client, const ClientOptions& options);

// One exchange within the exchange limit. Past the limit the client is
// dropped and the result is "The background service didn't answer.".
asio::awaitable<Result<ipc::messages::IpcResponse>> daemon_request(
    HeldClient& client, ipc::messages::IpcRequest request, const ClientOptions& options);

// getStatus as daemon_request sends it, answered by the status record.
asio::awaitable<Result<ipc::records::DaemonStatus>> request_status(HeldClient& client,
                                                                   const ClientOptions& options);

// A request whose success answer is `ok`; its message is not needed.
asio::awaitable<Result<void>> send_setter_request(ClientSlot& slot,
                                                  ipc::messages::IpcRequest request);

// A layout request, answered by the whole layout in the page's form.
asio::awaitable<Result<FrontendTopology>> topology_request(ClientSlot& slot,
                                                           ipc::messages::IpcRequest request);

// Asks the daemon to shut down over a connection of its own (never the
// shared one) and waits until its control port no longer answers, within
// the shutdown and port-close limits. Reports nothing.
asio::awaitable<void> stop_daemon_and_wait(const ClientOptions& options);

Error unexpected_answer_error();

}  // namespace velkaro::ui
