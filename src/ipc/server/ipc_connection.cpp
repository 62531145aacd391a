#include "ipc/server/ipc_connection.hpp"

#include <optional>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "ipc/messages/ipc_message.hpp"
#include "ipc/server/ipc_token.hpp"
#include "ipc/server/server_log.hpp"
#include "runtime/logging.hpp"
#include "runtime/select.hpp"

namespace velkaro::ipc::server {

namespace {

namespace msg = messages;

asio::awaitable<Result<void>> write_message(asio::ip::tcp::socket& socket,
                                            const msg::IpcMessage& message) {
  std::string out;
  out.reserve(128);
  msg::write_ipc_message(message, out);
  out.push_back('\n');
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(out),
                                            asio::experimental::as_tuple(asio::use_awaitable));
  (void)n;
  if (ec) co_return fail(ec.message());
  co_return Result<void>{};
}

msg::IpcResponse error_response(std::string text) { return msg::response::Error{std::move(text)}; }

// The answer to one line after authentication, or nothing for a line that
// gets none.
asio::awaitable<std::optional<msg::IpcResponse>> answer_line(const std::string& line,
                                                             IpcConnectionParts& parts) {
  auto read = msg::read_ipc_message(line);
  if (!read) {
    server_log().warn("Rejected unparseable IPC message: {}", read.error().text());
    co_return error_response("Daemon could not parse request (" + read.error().text() +
                             "); the daemon may be older than the UI");
  }
  auto* request = std::get_if<msg::Request>(&*read);
  if (request == nullptr) co_return std::nullopt;  // auth, response, event: ignored
  if (std::holds_alternative<msg::request::GetStatus>(request->request)) {
    auto guard = co_await parts.snapshot->read();
    co_return msg::response::Status{*guard};
  }
  if (std::holds_alternative<msg::request::Ping>(request->request)) {
    co_return msg::response::Pong{};
  }
  auto [reply_tx, reply_rx] = runtime::oneshot<msg::IpcResponse>();
  IpcRequestEnvelope envelope{std::move(request->request), std::move(reply_tx)};
  if (!co_await parts.requests.send(std::move(envelope))) {
    co_return error_response("Failed to send request to handler");
  }
  auto reply = co_await reply_rx.receive();
  if (!reply) co_return error_response("Request handler not responding");
  co_return std::move(*reply);
}

enum class AuthOutcome { kAccepted, kRefused, kClosed };

asio::awaitable<AuthOutcome> authenticate(runtime::Receiver<LineRead>& lines,
                                          const IpcConnectionParts& parts,
                                          const IpcConnectionLimits& limits) {
  auto line = runtime::on_receive(lines);
  auto deadline = runtime::after(*limits.clock, limits.auth_limit);
  const auto which = co_await runtime::select(runtime::SelectOrder::kFixed, line, deadline);
  if (which == 1 || !line.value || line.value->kind == LineRead::Kind::kFailed) {
    server_log().warn("Refused an IPC connection that sent no token");
    co_return AuthOutcome::kRefused;
  }
  if (line.value->kind == LineRead::Kind::kEnd) co_return AuthOutcome::kClosed;
  auto read = msg::read_ipc_message(line.value->text);
  const auto* auth = read ? std::get_if<msg::Auth>(&*read) : nullptr;
  if (auth == nullptr || !ipc_token_matches(auth->token, *parts.token)) {
    server_log().warn("Refused an IPC connection without the current token");
    co_return AuthOutcome::kRefused;
  }
  co_return AuthOutcome::kAccepted;
}

}  // namespace

asio::awaitable<Result<void>> serve_ipc_connection(asio::ip::tcp::socket socket, std::string peer,
                                                   IpcConnectionParts parts,
                                                   IpcConnectionLimits limits) {
  (void)peer;
  auto shared_socket = std::make_shared<asio::ip::tcp::socket>(std::move(socket));
  auto [lines_tx, lines] = runtime::bounded_queue<LineRead>(1);
  // The reader runs on this connection's executor, so that it and the
  // writes below never touch the socket at the same time.
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(ex, read_lines(shared_socket, limits.caps, std::move(lines_tx)), asio::detached);
  struct CloseOnExit {
    std::shared_ptr<asio::ip::tcp::socket> socket;
    ~CloseOnExit() {
      std::error_code ec;
      socket->shutdown(asio::ip::tcp::socket::shutdown_both, ec);
      socket->close(ec);
    }
  } close_on_exit{shared_socket};

  const auto outcome = co_await authenticate(lines, parts, limits);
  parts.auth_pass.release();
  if (outcome != AuthOutcome::kAccepted) co_return Result<void>{};

  auto& out = *shared_socket;
  bool events_open = true;
  for (;;) {
    auto line = runtime::on_receive(lines);
    auto event = runtime::on_broadcast(parts.events);
    std::size_t which = 0;
    if (events_open) {
      which = co_await runtime::select(runtime::SelectOrder::kRandomStart, line, event);
    } else {
      which = co_await runtime::select(runtime::SelectOrder::kFixed, line);
    }
    if (which == 1) {
      auto& got = *event.result;
      if (got) {
        const msg::IpcMessage message = msg::Event{std::move(*got)};
        auto written = co_await write_message(out, message);
        if (!written) co_return written;
      } else if (got.error().is_closed()) {
        // Nobody can publish any more; the connection still answers requests.
        events_open = false;
      }
      // A lag report: the lost events are gone for this client only.
      continue;
    }
    if (!line.value || line.value->kind == LineRead::Kind::kEnd) co_return Result<void>{};
    if (line.value->kind == LineRead::Kind::kFailed) co_return fail(line.value->text);
    auto response = co_await answer_line(line.value->text, parts);
    if (!response) continue;
    const msg::IpcMessage message = msg::Response{std::move(*response)};
    auto written = co_await write_message(out, message);
    if (!written) co_return written;
  }
}

}  // namespace velkaro::ipc::server
