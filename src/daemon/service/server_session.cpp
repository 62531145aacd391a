#include "daemon/service/server_session.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "daemon/log_ring.hpp"
#include "daemon/network/deadline.hpp"
#include "daemon/network/frame_io.hpp"
#include "daemon/network/handshake.hpp"
#include "daemon/network/handshake_frame.hpp"
#include "daemon/network/hello_exchange.hpp"
#include "daemon/network/message_io.hpp"
#include "daemon/network/peer_hung_up.hpp"
#include "daemon/network/version_exchange.hpp"
#include "daemon/security/pairing_code.hpp"
#include "daemon/service/pairing_pause.hpp"
#include "daemon/service/server_data_connection.hpp"
#include "daemon/service/server_session_steps.hpp"
#include "daemon/service_log.hpp"
#include "daemon/status.hpp"
#include "daemon/transfer/limit_send_buffer.hpp"

namespace velkaro::daemon::service {

namespace proto = core::protocol;
namespace net = network;
namespace ev = ipc::messages::event;
namespace rec = ipc::records;
using asio::ip::tcp;

std::vector<rec::MonitorInfo> control_monitors(const std::string& peer_id,
                                               const std::vector<proto::MonitorInfo>& monitors) {
  std::vector<rec::MonitorInfo> out;
  out.reserve(monitors.size());
  for (const auto& m : monitors) {
    out.push_back(rec::MonitorInfo{fmt::format("{}-mon-{}", peer_id, m.id.value), m.name, m.x, m.y,
                                   m.width, m.height, m.scale});
  }
  return out;
}

asio::awaitable<Result<void>> send_client_frame(net::TlsStream& stream,
                                                const proto::Message& message) {
  co_return co_await net::send_message(stream, message);
}

std::optional<std::string> peer_version_text(bool refused, std::string_view who,
                                             std::uint32_t oldest, std::uint32_t newest) {
  if (!refused) return std::nullopt;
  return net::refused_client_text(who, oldest, newest);
}

std::string client_peer_id(std::uint64_t machine_id) {
  return fmt::format("peer-{:016x}", machine_id);
}

std::optional<std::string> peer_bounds_problem(std::string_view machine_name,
                                               const std::vector<proto::MonitorInfo>& monitors) {
  if (machine_name.size() > kMaxPeerNameBytes) {
    return fmt::format("its machine name is longer than {} bytes", kMaxPeerNameBytes);
  }
  if (monitors.size() > kMaxPeerDisplays) {
    return fmt::format("it lists more than {} displays", kMaxPeerDisplays);
  }
  for (const auto& m : monitors) {
    if (m.name.size() > kMaxPeerNameBytes) {
      return fmt::format("a display name is longer than {} bytes", kMaxPeerNameBytes);
    }
  }
  return std::nullopt;
}

namespace {

using Texts = std::vector<std::string>;

// Ring entries collected where waiting is not possible, stored in order.
asio::awaitable<void> push_texts(const ServerSessionInputs& in, const char* level, Texts& texts) {
  for (auto& text : texts) {
    co_await push_daemon_log(in.state, in.events, level, "Network", std::move(text));
  }
  texts.clear();
}

asio::awaitable<void> push_network(const ServerSessionInputs& in, const char* level,
                                   std::string text) {
  co_await push_daemon_log(in.state, in.events, level, "Network", std::move(text));
}

void close_quietly(tcp::socket& socket) {
  std::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

// What the admission steps give: the TLS stream and the client's Hello.
struct Admitted {
  std::shared_ptr<net::TlsStream> stream;
  ClientSession session;
  std::string own_fingerprint;
  // Set for a data connection, which goes on without the Hello steps.
  std::optional<proto::DataOpen> data_open;
};
using Admission = Result<std::optional<Admitted>>;

// The version handshake, TLS and the first message, all within one limit
// that the caller sets.
asio::awaitable<Admission> admit(tcp::socket& socket, const std::string& address,
                                 const ServerSessionInputs& in, Texts& reports,
                                 bool& past_version) {
  const net::Report report = [&reports](const std::string& text) { reports.push_back(text); };
  if (!co_await net::serve_version_handshake(socket, address, report)) {
    co_return std::optional<Admitted>{};
  }
  past_version = true;
  std::shared_ptr<const security::LocalIdentity> identity;
  {
    auto guard = co_await in.state->read();
    if (guard->identity) identity = *guard->identity;
  }
  if (!identity) co_return fail("this machine has no key");
  auto stream = std::make_shared<net::TlsStream>(std::move(socket), *identity->server_tls);
  std::error_code ec;
  co_await stream->async_handshake(asio::ssl::stream_base::server,
                                   asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(net::io_error_text(ec));
  auto fingerprint = security::peer_fingerprint(stream->native_handle());
  if (!fingerprint) co_return std::unexpected(std::move(fingerprint.error()));

  Admitted a;
  a.own_fingerprint = identity->fingerprint;
  auto& s = a.session;
  s.address = address;
  s.fingerprint = std::move(*fingerprint);
  s.encryption = security::describe_encryption(stream->native_handle());
  s.legacy_code = security::legacy_pairing_code(identity->fingerprint, s.fingerprint);

  auto frame = co_await net::read_handshake_frame(*stream, address);
  if (frame.kind == net::HandshakeRead::kFailed) co_return fail(frame.error);
  if (frame.kind != net::HandshakeRead::kFrame) co_return std::optional<Admitted>{};
  auto message = proto::decode_message(frame.payload);
  if (!message) co_return fail(message.error().to_error());
  if (auto* open = std::get_if<proto::DataOpen>(&*message)) {
    a.data_open = std::move(*open);
    a.stream = std::move(stream);
    co_return std::optional<Admitted>{std::move(a)};
  }
  auto& socket_below = stream->next_layer();
  transfer::limit_send_buffer(socket_below);
  net::enable_tcp_keepalive(socket_below);
  auto* hello = std::get_if<proto::HelloMessage>(&*message);
  if (!hello) {
    service_log().warn("Expected Hello message from {}", address);
    co_return std::optional<Admitted>{};
  }
  // Names and lists out of bounds are refused before anything of them is
  // logged or kept.
  if (auto problem = peer_bounds_problem(hello->machine_name, hello->monitors)) {
    const auto text = fmt::format("Refused a connection from {}: {}", address, *problem);
    service_log().warn("{}", text);
    reports.push_back(text);
    co_return std::optional<Admitted>{};
  }
  if (hello->machine_id == core::kLocalMachine) {
    const auto text =
        fmt::format("Refused {} at {}: it names machine 0, which stands for this machine",
                    hello->machine_name, address);
    service_log().warn("{}", text);
    reports.push_back(text);
    co_return std::optional<Admitted>{};
  }
  // The version text is the peer's own and unbounded; only its start is
  // logged.
  service_log().info("Received Hello from: {} (machine {}, Velkaro {})", hello->machine_name,
                     hello->machine_id, std::string_view(hello->app_version).substr(0, 32));
  s.hello = std::move(*hello);
  a.stream = std::move(stream);
  co_return std::optional<Admitted>{std::move(a)};
}

bool has_peer(const DaemonState& state, const std::string& id) {
  return std::ranges::any_of(state.connected_peers, [&](const auto& p) { return p.id == id; });
}
bool has_request(const DaemonState& state, const std::string& id) {
  return std::ranges::any_of(state.pending_requests, [&](const auto& r) { return r.id == id; });
}
bool has_peer_at(const DaemonState& state, const std::string& id, const std::string& address) {
  return std::ranges::any_of(state.connected_peers,
                             [&](const auto& p) { return p.id == id && p.address == address; });
}
bool has_request_at(const DaemonState& state, const std::string& id, const std::string& address) {
  return std::ranges::any_of(state.pending_requests,
                             [&](const auto& r) { return r.id == id && r.address == address; });
}
void forget_name_unless_used(DaemonState& state, const std::string& id) {
  if (!has_request(state, id) && !has_peer(state, id)) state.machine_names.erase(id);
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

struct Peeked {
  bool gone = false;
};

// Waits for one byte from the client without taking it.
asio::awaitable<Peeked> peek_byte(tcp::socket& socket) {
  std::array<std::uint8_t, 1> byte{};
  std::error_code ec;
  const std::size_t got = co_await socket.async_receive(
      asio::buffer(byte), tcp::socket::message_peek, asio::redirect_error(asio::use_awaitable, ec));
  // Only the race's timer or an abort of the session cancels the peek; in
  // both cases nothing is decided here.
  if (ec == asio::error::operation_aborted) throw asio::system_error(ec);
  co_return Peeked{ec || got == 0};
}

enum class Decision { kApproved, kRejected, kLeft };

// Waits, without a time limit, until the user accepts or rejects the
// request or the client goes away.
asio::awaitable<Decision> wait_for_decision(const ClientSession& s, net::TlsStream& stream,
                                            const ServerSessionInputs& in) {
  using namespace asio::experimental::awaitable_operators;
  auto& clock = *in.clock;
  auto& socket = stream.next_layer();
  for (;;) {
    auto raced = co_await (clock.sleep_for(kApprovalPoll) || peek_byte(socket));
    if (raced.index() == 1) {
      if (std::get<1>(raced).gone || net::peer_hung_up(socket)) co_return Decision::kLeft;
      // The client sent data early: it stays unread for after the approval.
      co_await clock.sleep_for(kApprovalPoll);
    }
    auto guard = co_await in.state->read();
    if (has_peer_at(*guard, s.peer_id, s.address)) co_return Decision::kApproved;
    if (!has_request_at(*guard, s.peer_id, s.address)) co_return Decision::kRejected;
  }
}

// The client's identity from its Hello, and whether it shows the key it was
// trusted with.
asio::awaitable<void> take_identity(ClientSession& s, const ServerSessionInputs& in) {
  s.machine_name = s.hello.machine_name;
  s.machine_id = s.hello.machine_id;
  s.peer_id = client_peer_id(s.machine_id);
  s.answers_pings = net::peer_has_feature("answers-ping", s.hello.features);
  s.nonce_pairing = net::uses_pairing_values(s.hello);

  {
    auto guard = co_await in.state->read();
    const auto& trusted = guard->settings.trusted_clients;
    const auto it = trusted.find(s.peer_id);
    s.trusted_key = it != trusted.end() && it->second == s.fingerprint;
  }
}

// The pairing exchange; false when it ended the session.
asio::awaitable<bool> pair_client(Admitted& a, const ServerSessionInputs& in) {
  auto& s = a.session;
  auto& stream = *a.stream;
  auto& clock = *in.clock;
  Texts reports;
  net::ServerPairingHooks hooks;
  hooks.trusted = s.trusted_key;
  hooks.paused = [&in, &clock] { return pairing_pause_check(in.state, clock); };
  hooks.record_break_off = [&in, &clock] {
    return record_pairing_break(in.state, in.events, clock);
  };
  hooks.report = [&reports](const std::string& text) { reports.push_back(text); };
  auto outcome = co_await net::server_pairing_exchange(
      stream, s.address, s.hello, a.own_fingerprint, s.fingerprint, hooks, clock);
  co_await push_texts(in, "warn", reports);
  if (!outcome) co_return false;
  s.code = outcome->code;
  s.legacy_flag = outcome->legacy;
  co_return true;
}

// Records the client's name, reports the handshake and settles whether the
// client is accepted without asking the user.
asio::awaitable<void> settle_acceptance(ClientSession& s, const ServerSessionInputs& in) {
  {
    auto guard = co_await in.state->write();
    guard->machine_names.insert_or_assign(s.peer_id, s.machine_id);
  }
  co_await push_network(in, "info",
                        fmt::format("Handshake from {} as machine {} with {} monitors",
                                    s.machine_name, s.machine_id, s.hello.monitors.size()));
  bool has_entry = false;
  bool auto_accept = false;
  {
    auto guard = co_await in.state->read();
    const auto& trusted = guard->settings.trusted_clients;
    const auto it = trusted.find(s.peer_id);
    has_entry = it != trusted.end();
    s.paired = has_entry && it->second == s.fingerprint;
    auto_accept = guard->auto_accept;
  }
  // Automatic acceptance is for machines never seen before; a changed key
  // always goes to the user.
  s.accepted_without_asking = s.paired || (!has_entry && auto_accept);
  if (has_entry && !s.paired) {
    co_await push_network(
        in, "warn",
        fmt::format(
            "{} presents a different key than when it was accepted, so it has to be accepted again",
            s.machine_name));
  }
}

// Lists a client accepted without asking as connected, then registers and
// serves it.
asio::awaitable<Result<void>> serve_accepted(Admitted a, const ServerSessionInputs& in) {
  auto& s = a.session;
  const auto monitors = control_monitors(s.peer_id, s.hello.monitors);
  rec::ConnectedPeer peer{s.peer_id, s.machine_name, s.address,    monitors,
                          true,      s.code,         s.encryption, s.paired};
  {
    auto guard = co_await in.state->write();
    guard->machine_names.insert_or_assign(s.peer_id, s.machine_id);
    std::erase_if(guard->connected_peers, [&](const auto& p) { return p.id == s.peer_id; });
    guard->connected_peers.push_back(peer);
    std::erase_if(guard->pending_requests, [&](const auto& r) { return r.id == s.peer_id; });
    co_await store_status(in.snapshot, build_daemon_status(*guard));
  }
  auto events = in.events;
  events.send(ev::PeerConnected{std::move(peer)});
  co_return co_await register_and_serve(std::move(s), std::move(a.stream), in);
}

// Lists the client's request for the user; false when too many requests wait
// already, and the client is refused.
asio::awaitable<bool> post_request(const ClientSession& s, const ServerSessionInputs& in) {
  auto& clock = *in.clock;
  const auto monitors = control_monitors(s.peer_id, s.hello.monitors);
  rec::PendingRequest request{
      s.peer_id,   s.address, s.machine_name, unix_seconds(clock.wall_now()),
      monitors,    s.code,    s.legacy_flag,  s.fingerprint,
      s.encryption};
  bool crowded = false;
  {
    auto guard = co_await in.state->write();
    const auto others = std::ranges::count_if(guard->pending_requests,
                                              [&](const auto& r) { return r.id != s.peer_id; });
    crowded = static_cast<std::size_t>(others) >= kMaxPendingRequests;
    if (crowded) {
      forget_name_unless_used(*guard, s.peer_id);
    } else {
      std::erase_if(guard->pending_requests, [&](const auto& r) { return r.id == s.peer_id; });
      guard->pending_requests.push_back(request);
      co_await store_status(in.snapshot, build_daemon_status(*guard));
    }
  }
  if (crowded) {
    co_await push_network(
        in, "warn",
        fmt::format("Refused to pair with {} at {}: too many pairing requests are waiting",
                    s.machine_name, s.address));
    co_return false;
  }
  {
    auto events = in.events;
    events.send(ev::ConnectionRequest{std::move(request)});
  }
  service_log().info("Waiting for approval for connection from: {}", s.machine_name);
  co_return true;
}

// Waits for the user's answer: an approved client is registered and served, a
// rejected one or one that left before the answer is forgotten.
asio::awaitable<Result<void>> serve_when_approved(Admitted a, const ServerSessionInputs& in) {
  auto& s = a.session;
  auto& stream = *a.stream;
  switch (co_await wait_for_decision(s, stream, in)) {
    case Decision::kApproved:
      service_log().info("Connection approved for: {}", s.machine_name);
      co_return co_await register_and_serve(std::move(s), std::move(a.stream), in);
    case Decision::kRejected: {
      service_log().info("Connection rejected for: {}", s.machine_name);
      auto guard = co_await in.state->write();
      forget_name_unless_used(*guard, s.peer_id);
      co_return Result<void>{};
    }
    case Decision::kLeft:
      break;
  }
  {
    auto guard = co_await in.state->write();
    std::erase_if(guard->pending_requests,
                  [&](const auto& r) { return r.id == s.peer_id && r.address == s.address; });
    forget_name_unless_used(*guard, s.peer_id);
    co_await store_status(in.snapshot, build_daemon_status(*guard));
  }
  // Logged once the request is gone, so that whoever reads the line sees a
  // state without it.
  service_log().info("{} left before it was accepted", s.machine_name);
  co_return Result<void>{};
}

// Pairing, trust and approval; registration once the client is accepted.
asio::awaitable<Result<void>> admit_client(Admitted a, const ServerSessionInputs& in) {
  co_await take_identity(a.session, in);
  const bool paired = co_await pair_client(a, in);
  if (!paired) co_return Result<void>{};
  co_await settle_acceptance(a.session, in);
  if (a.session.accepted_without_asking) co_return co_await serve_accepted(std::move(a), in);
  const bool posted = co_await post_request(a.session, in);
  if (!posted) co_return Result<void>{};
  co_return co_await serve_when_approved(std::move(a), in);
}

}  // namespace

asio::awaitable<Result<void>> serve_client(ServerSessionInputs in) {
  std::error_code ignored;
  in.socket->set_option(tcp::no_delay(true), ignored);
  const std::string address = net::socket_address_text(in.peer);
  auto& clock = *in.clock;

  // A peer that has not been admitted gets one limit for the version
  // handshake, TLS and its first message together.
  Texts reports;
  bool past_version = false;
  auto admitted = co_await net::within(clock, clock.now() + net::kAdmissionLimit,
                                       admit(*in.socket, address, in, reports, past_version));
  co_await push_texts(in, "warn", reports);
  if (!admitted) {
    // A version read cut short has said so and closed the socket already.
    if (past_version || in.socket->is_open()) {
      service_log().info("Client {} disconnected before handshake", address);
    }
    close_quietly(*in.socket);
    co_return Result<void>{};
  }
  if (!*admitted) co_return std::unexpected(std::move(admitted->error()));
  if (!**admitted) co_return Result<void>{};
  Admitted a = std::move(***admitted);
  if (a.data_open) {
    // Built apart from the co_await: g++ 12 destroys a braced temporary of a
    // co_await expression twice.
    DataConnectionInputs data{std::make_unique<net::TlsStream>(std::move(*a.stream)),
                              address,
                              std::move(a.session.fingerprint),
                              std::move(*a.data_open),
                              in.state,
                              in.events,
                              in.share,
                              in.clock};
    co_await serve_data_connection(std::move(data));
    co_return Result<void>{};
  }

  co_return co_await admit_client(std::move(a), in);
}

}  // namespace velkaro::daemon::service
