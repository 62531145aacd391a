#include "daemon/network/hello_exchange.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <asio/experimental/awaitable_operators.hpp>

#include "core/protocol/message_text.hpp"
#include "daemon/network/handshake.hpp"
#include "daemon/network/handshake_frame.hpp"
#include "daemon/network/message_io.hpp"
#include "daemon/network/network_log.hpp"
#include "daemon/security/pairing_code.hpp"
#include "runtime/logging.hpp"

namespace velkaro::daemon::network {
namespace {

namespace proto = core::protocol;

// Sleeps `delay`, publishes the legacy code, then waits for ever; the read it
// races against ends it.
asio::awaitable<void> legacy_code_after(runtime::Clock& clock, runtime::Clock::duration delay,
                                        const CodeNotice& notice, const PairingOutcome& legacy) {
  co_await clock.sleep_for(delay);
  if (notice) co_await notice(legacy);
  for (;;) co_await clock.sleep_for(std::chrono::hours(24));
}

std::string expected_welcome(const proto::Message& got) {
  return "Expected Welcome, got " + proto::diagnostic_text(got);
}

}  // namespace

proto::HelloMessage make_client_hello(core::MachineId machine_id, std::string machine_name,
                                      std::vector<proto::MonitorInfo> monitors) {
  if (monitors.empty()) {
    monitors.push_back(proto::MonitorInfo{core::MonitorId{1}, "Primary", 0, 0, 1920, 1080, 1.0});
  }
  return proto::HelloMessage{machine_id,          std::move(machine_name),
                             std::move(monitors), std::string(kAppVersion),
                             local_features(),    std::nullopt};
}

proto::WelcomeMessage make_welcome(std::string machine_name,
                                   std::vector<proto::MonitorInfo> monitors) {
  return proto::WelcomeMessage{core::kLocalMachine, std::move(machine_name), std::move(monitors),
                               std::string(kAppVersion), local_features()};
}

// ---- the server's side ----------------------------------------------------

asio::awaitable<Result<std::optional<ClientOpening>>> read_client_opening(
    TlsStream& stream, const std::string& address, const Report& report) {
  using Opening = std::optional<ClientOpening>;
  auto frame = co_await read_handshake_frame(stream, address);
  if (frame.kind == HandshakeRead::kFailed) co_return fail(frame.error);
  if (frame.kind != HandshakeRead::kFrame) co_return Opening{};
  auto message = proto::decode_message(frame.payload);
  if (!message) co_return fail(message.error().to_error());
  if (auto* hello = std::get_if<proto::HelloMessage>(&*message)) {
    if (hello->machine_id == core::kLocalMachine) {
      const auto text =
          fmt::format("Refused {} at {}: it names machine 0, which stands for this machine",
                      hello->machine_name, address);
      network_log().warn("{}", text);
      if (report) report(text);
      co_return Opening{};
    }
    network_log().info("Received Hello from: {} (machine {}, Velkaro {})", hello->machine_name,
                       hello->machine_id, hello->app_version);
    co_return Opening{ClientOpening{std::move(*hello)}};
  }
  if (auto* open = std::get_if<proto::DataOpen>(&*message)) {
    if (open->machine_id == core::kLocalMachine) {
      const auto text = fmt::format(
          "Refused a data connection from {}: it names machine 0, which stands for this machine",
          address);
      network_log().warn("{}", text);
      if (report) report(text);
      co_return Opening{};
    }
    co_return Opening{ClientOpening{std::move(*open)}};
  }
  network_log().warn("Expected Hello message from {}", address);
  co_return Opening{};
}

bool uses_pairing_values(const proto::HelloMessage& hello) {
  return hello.pairing_commitment.has_value() && peer_has_feature("pairing-nonces", hello.features);
}

asio::awaitable<Result<PairingOutcome>> server_pairing_reveal(
    TlsStream& stream, const std::string& address, const proto::HelloMessage& hello,
    std::string_view own_fingerprint, std::string_view client_fingerprint, runtime::Clock& clock) {
  auto nonce = security::new_pairing_nonce();
  if (!nonce) co_return std::unexpected(std::move(nonce.error()));
  const proto::Message offer{proto::PairingNonceMessage{{nonce->begin(), nonce->end()}}};
  auto sent = co_await send_message(stream, offer);
  if (!sent) co_return std::unexpected(std::move(sent.error()));

  auto frame =
      co_await read_handshake_frame_timed(stream, address, clock, clock.now() + kRevealLimit);
  switch (frame.kind) {
    case HandshakeRead::kElapsed:
      co_return fail(std::string(security::kRevealMissing));
    case HandshakeRead::kNone:
      co_return fail(std::string(security::kRevealLeft));
    case HandshakeRead::kFailed:
      co_return fail(frame.error);
    case HandshakeRead::kFrame:
      break;
  }
  auto message = proto::decode_message(frame.payload);
  if (!message) co_return fail(message.error().to_error());
  const auto* reveal = std::get_if<proto::PairingNonceMessage>(&*message);
  if (!reveal) co_return fail(std::string(security::kRevealOther));
  const auto& commitment = *hello.pairing_commitment;
  if (!security::reveal_matches(reveal->nonce, commitment)) {
    co_return fail(std::string(security::kRevealMismatch));
  }
  co_return PairingOutcome{
      security::pairing_code(client_fingerprint, own_fingerprint, reveal->nonce, *nonce), false};
}

asio::awaitable<Result<PairingOutcome>> server_pairing_exchange(
    TlsStream& stream, const std::string& address, const proto::HelloMessage& hello,
    std::string_view own_fingerprint, std::string_view client_fingerprint,
    const ServerPairingHooks& hooks, runtime::Clock& clock) {
  if (!uses_pairing_values(hello)) {
    co_return PairingOutcome{security::legacy_pairing_code(own_fingerprint, client_fingerprint),
                             true};
  }
  bool paused = false;
  if (!hooks.trusted && hooks.paused) paused = co_await hooks.paused();
  if (paused) {
    const auto text = pairing_refused_entry(hello.machine_name, address);
    network_log().warn("{}", text);
    if (hooks.report) hooks.report(text);
    co_return fail(text);
  }
  auto outcome = co_await server_pairing_reveal(stream, address, hello, own_fingerprint,
                                                client_fingerprint, clock);
  if (outcome) co_return outcome;
  const auto text = pairing_broke_off_entry(hello.machine_name, address, outcome.error().text());
  network_log().warn("{}", text);
  if (hooks.report) hooks.report(text);
  if (!hooks.trusted && hooks.record_break_off) co_await hooks.record_break_off();
  co_return outcome;
}

std::string pairing_refused_entry(std::string_view machine_name, std::string_view address) {
  return fmt::format(
      "Refused to pair with {} at {}: pairings broke off repeatedly, so new ones wait a minute",
      machine_name, address);
}

std::string pairing_broke_off_entry(std::string_view machine_name, std::string_view address,
                                    std::string_view reason) {
  return fmt::format("Pairing with {} at {} broke off: {}", machine_name, address, reason);
}

// ---- the client's side ----------------------------------------------------

asio::awaitable<Result<proto::WelcomeMessage>> client_hello_exchange(
    TlsStream& stream, proto::HelloMessage hello, std::string_view own_fingerprint,
    std::string_view server_fingerprint, const CodeNotice& notice, runtime::Clock& clock) {
  using namespace asio::experimental::awaitable_operators;
  auto nonce = security::new_pairing_nonce();
  if (!nonce) co_return std::unexpected(std::move(nonce.error()));
  const auto commitment = security::pairing_commitment(*nonce);
  hello.pairing_commitment.emplace(commitment.begin(), commitment.end());
  const proto::Message hello_message{std::move(hello)};
  auto sent = co_await send_message(stream, hello_message);
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  const PairingOutcome legacy{security::legacy_pairing_code(own_fingerprint, server_fingerprint),
                              true};

  // The read is never cancelled by the timer: the timer's branch only
  // publishes the legacy code and then waits until the read is done.
  auto raced = co_await (receive_message(stream) ||
                         legacy_code_after(clock, kLegacyCodeDelay, notice, legacy));
  if (raced.index() != 0) co_return fail("the wait for the server's answer ended");
  auto first = std::get<0>(std::move(raced));
  if (!first) co_return std::unexpected(std::move(first.error()));
  if (auto* welcome = std::get_if<proto::WelcomeMessage>(&*first)) co_return std::move(*welcome);
  const auto* offered = std::get_if<proto::PairingNonceMessage>(&*first);
  if (!offered) co_return fail(expected_welcome(*first));
  if (offered->nonce.size() != nonce->size()) {
    co_return fail(
        fmt::format("the server sent a pairing value of {} bytes", offered->nonce.size()));
  }
  const proto::Message reveal{proto::PairingNonceMessage{{nonce->begin(), nonce->end()}}};
  auto revealed = co_await send_message(stream, reveal);
  if (!revealed) co_return std::unexpected(std::move(revealed.error()));
  const PairingOutcome code{
      security::pairing_code(own_fingerprint, server_fingerprint, *nonce, offered->nonce), false};
  if (notice) co_await notice(code);

  auto second = co_await receive_message(stream);
  if (!second) co_return std::unexpected(std::move(second.error()));
  if (auto* welcome = std::get_if<proto::WelcomeMessage>(&*second)) co_return std::move(*welcome);
  co_return fail(expected_welcome(*second));
}

std::string pairing_code_entry(std::string_view host, std::string_view code, bool legacy) {
  return fmt::format("Pairing with {}: the code is {}, and the server shows the same code{}", host,
                     code, legacy ? security::kLegacyCodeTail : std::string_view{});
}

}  // namespace velkaro::daemon::network
