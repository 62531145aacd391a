#include "ui/control/request_helpers.hpp"

#include <utility>
#include <variant>

#include "ui/control/within_limit.hpp"

namespace velkaro::ui {

namespace {

namespace client = ipc::client;
namespace response = ipc::messages::response;

}  // namespace

Error unexpected_answer_error() { return Error(client::kUnexpectedAnswerText); }

asio::awaitable<bool> client_handle(HeldClient& held, const ClientOptions& options) {
  if (held && client::client_is_connected(*held)) co_return true;
  auto connected = co_await within_limit(*options.clock, options.limits.connect,
                                         client::ipc_client_connect(options.connect));
  if (!connected || !*connected) {
    // The reason (usually a refused connection) is not the user's concern:
    // they see "The background service isn't running.".
    held.reset();
    co_return false;
  }
  held = std::move(**connected);
  co_return true;
}

asio::awaitable<Result<ipc::messages::IpcResponse>> daemon_request(
    HeldClient& held, ipc::messages::IpcRequest request, const ClientOptions& options) {
  if (!co_await client_handle(held, options) || !held) co_return fail(client::kNotRunningText);
  auto answered = co_await within_limit(*options.clock, options.limits.exchange,
                                        client::ipc_request(*held, std::move(request)));
  if (!answered) {
    // A reply that comes later must not answer the next request.
    held.reset();
    co_return fail(client::kNoAnswerText);
  }
  co_return std::move(*answered);
}

asio::awaitable<Result<ipc::records::DaemonStatus>> request_status(HeldClient& held,
                                                                   const ClientOptions& options) {
  if (!co_await client_handle(held, options) || !held) co_return fail(client::kNotRunningText);
  auto answered =
      co_await within_limit(*options.clock, options.limits.exchange, client::ipc_status(*held));
  if (!answered) {
    held.reset();
    co_return fail(client::kNoAnswerText);
  }
  co_return std::move(*answered);
}

asio::awaitable<Result<void>> send_setter_request(ClientSlot& slot,
                                                  ipc::messages::IpcRequest request) {
  auto holder = slot.holder();
  auto held = co_await holder->lock();
  auto answer = co_await daemon_request(*held, std::move(request), slot.options());
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (std::holds_alternative<response::Ok>(*answer)) co_return Result<void>{};
  if (auto* error = std::get_if<response::Error>(&*answer))
    co_return fail(std::move(error->message));
  co_return fail(unexpected_answer_error());
}

asio::awaitable<Result<FrontendTopology>> topology_request(ClientSlot& slot,
                                                           ipc::messages::IpcRequest request) {
  auto holder = slot.holder();
  auto held = co_await holder->lock();
  auto answer = co_await daemon_request(*held, std::move(request), slot.options());
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (auto* topology = std::get_if<response::Topology>(&*answer)) {
    co_return topology_for_frontend(std::move(topology->record));
  }
  if (auto* error = std::get_if<response::Error>(&*answer))
    co_return fail(std::move(error->message));
  co_return fail(unexpected_answer_error());
}

}  // namespace velkaro::ui
