#include "daemon/network/version_exchange.hpp"

#include <fmt/format.h>

#include "daemon/network/deadline.hpp"
#include "daemon/network/frame_io.hpp"
#include "daemon/network/handshake.hpp"
#include "daemon/network/network_log.hpp"
#include "runtime/logging.hpp"

namespace velkaro::daemon::network {
namespace {

void close_quietly(asio::ip::tcp::socket& socket) {
  std::error_code ignored;
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace

std::string socket_address_text(const asio::ip::tcp::endpoint& endpoint) {
  if (endpoint.address().is_v6()) {
    return fmt::format("[{}]:{}", endpoint.address().to_string(), endpoint.port());
  }
  return fmt::format("{}:{}", endpoint.address().to_string(), endpoint.port());
}

asio::awaitable<bool> serve_version_handshake(asio::ip::tcp::socket& socket,
                                              const std::string& address, const Report& report) {
  auto frame = co_await read_frame(socket, 1, kMaxFrameLength);
  switch (frame.kind) {
    case FrameRead::kEndOfStream:
      network_log().info("Client {} disconnected before handshake", address);
      close_quietly(socket);
      co_return false;
    case FrameRead::kIoError:
      if (frame.prefix_failed)
        network_log().info("Client {} disconnected before handshake", address);
      close_quietly(socket);
      co_return false;
    case FrameRead::kBadLength:
      network_log().warn("Invalid handshake frame length from {}: {}", address, frame.length);
      close_quietly(socket);
      co_return false;
    case FrameRead::kFrame:
      break;
  }
  const ClientHandshake parsed = parse_client_handshake(frame.payload);
  if (std::holds_alternative<client_handshake::Invalid>(parsed)) {
    network_log().warn("{} did not open an encrypted connection", address);
    close_quietly(socket);
    co_return false;
  }
  if (std::holds_alternative<client_handshake::Legacy>(parsed)) {
    (void)co_await write_frame(socket, legacy_handshake_answer());
    const std::string text = fmt::format("{} runs Velkaro 0.5 or older; update it", address);
    network_log().warn("{}", text);
    if (report) report(text);
    close_quietly(socket);
    co_return false;
  }
  const auto range = std::get<client_handshake::Range>(parsed);
  const bool accepted = accepts_generations(range.oldest, range.newest);
  auto written = co_await write_frame(socket, server_handshake_answer(accepted, kNewestGeneration));
  if (!written) {
    close_quietly(socket);
    co_return false;
  }
  if (!accepted) {
    const std::string text = refused_client_text(address, range.oldest, range.newest);
    network_log().warn("{}", text);
    if (report) report(text);
    close_quietly(socket);
    co_return false;
  }
  co_return true;
}

asio::awaitable<bool> serve_version_handshake_until(asio::ip::tcp::socket& socket,
                                                    const std::string& address,
                                                    runtime::Clock& clock,
                                                    runtime::Clock::time_point deadline,
                                                    const Report& report) {
  auto done = co_await within(clock, deadline, serve_version_handshake(socket, address, report));
  if (done) co_return *done;
  network_log().info("Client {} disconnected before handshake", address);
  close_quietly(socket);
  co_return false;
}

asio::awaitable<Result<void>> client_version_handshake(asio::ip::tcp::socket& socket) {
  auto sent = co_await write_frame(socket, client_handshake_record());
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  // Allow the whole range up front and judge the length here, so that an
  // over-long answer is refused before anything is allocated.
  auto answer = co_await read_frame(socket, 0, kMaxFrameLength);
  switch (answer.kind) {
    case FrameRead::kBadLength:
      co_return fail(fmt::format("The server answered the handshake with {} bytes", answer.length));
    case FrameRead::kEndOfStream:
    case FrameRead::kIoError:
      co_return fail(answer.error);
    case FrameRead::kFrame:
      break;
  }
  const ServerHandshake parsed = parse_server_handshake(answer.payload);
  if (std::holds_alternative<server_handshake::Accepted>(parsed)) co_return Result<void>{};
  co_return fail(client_handshake_failure(parsed));
}

}  // namespace velkaro::daemon::network
