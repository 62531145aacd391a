// peer-harness script --config DIR --name NAME --port PORT [--legacy] [--nonce-bytes N]
//                     [--save DIR]
//   a server driven from standard input, for tests of the client role. It
//   admits one client after another (data connections the client opens
//   meanwhile are taken beside it): version handshake, TLS, Hello, the
//   pairing values (none with --legacy, which sends the Welcome after 3 s;
//   --nonce-bytes sends a pairing value of that length and stops there),
//   Welcome. Pings are answered until "mute". Prints:
//     SERVING port / FINGERPRINT hex / HELLO id name / CODE ddd ddd /
//     WELCOMED / RECV <message> / CLOSED
//   Commands, one a line: "here X Y" (SwitchTo the client), "away"
//   (SwitchTo machine 0), "send HEX" (one frame of these payload bytes),
//   "raw HEX" (bytes as they are), "mute", "close" (ends the connection),
//   the clipboard's (clipboard_commands.hpp), "offer DIR"
//   (offer_command.hpp), "fetch OFFER" (fetch_command.hpp) and "load SECONDS
//   [served]" (ping_load.hpp). Data connections are taken beside the client's.

#include "script.hpp"

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_setup.hpp"
#include "clipboard_commands.hpp"
#include "core/protocol/message_text.hpp"
#include "daemon/network/connection.hpp"
#include "daemon/network/frame_io.hpp"
#include "daemon/network/hello_exchange.hpp"
#include "daemon/network/message_io.hpp"
#include "daemon/network/version_exchange.hpp"
#include "daemon/security/identity.hpp"
#include "daemon/security/pairing_code.hpp"
#include "fetch_command.hpp"
#include "offer_command.hpp"
#include "ping_load.hpp"
#include "runtime/thread_priority.hpp"

#include "peer_hex.hpp"
#include "runtime/queue.hpp"
#include "runtime/rw_lock.hpp"

namespace net = velkaro::daemon::network;
namespace sec = velkaro::daemon::security;
namespace proto = velkaro::core::protocol;
using asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;

namespace {

using peer_harness::say;

struct Options {
  std::string config;
  std::string name;
  std::uint16_t port = 0;
  bool legacy = false;
  std::optional<std::size_t> nonce_bytes;
};

// The welcomed client, which the commands address.
struct Client {
  std::shared_ptr<net::TlsStream> stream;
  velkaro::runtime::Sender<Bytes> out;
  std::uint64_t hello_id = 0;
};

struct Script {
  Options options;
  std::shared_ptr<const sec::LocalIdentity> identity;
  std::shared_ptr<Client> client;
  bool muted = false;
  peer_harness::ScriptClipboard clipboard;
  peer_harness::ScriptOffers offers;
  std::shared_ptr<peer_harness::PingLoad> load = std::make_shared<peer_harness::PingLoad>();
  peer_harness::ScriptFetches fetches;
  // Held by the input connection being served, so that clients are
  // admitted one after another.
  velkaro::runtime::AsyncMutex<int> input_turn;
  // Where the harness's offers are served: a thread of their own, so that
  // a large copy does not hold up the harness's own thread, which times
  // the pings of a load.
  asio::any_io_executor serving;
};

void queue_message(Client& client, const proto::Message& message) {
  (void)client.out.try_send(net::frame_bytes(proto::encode_message(message)));
}

// One writer per connection, so that answers and commands never overlap.
asio::awaitable<void> write_queued(std::shared_ptr<net::TlsStream> stream,
                                   velkaro::runtime::Receiver<Bytes> queued) {
  while (auto bytes = co_await queued.receive()) {
    std::error_code ec;
    co_await asio::async_write(*stream, asio::buffer(*bytes),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
  }
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  std::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// Admits one client and serves it until it goes.
asio::awaitable<void> serve_one(Script& script, tcp::socket socket) {
  // Small messages leave at once, as the daemon's own do.
  std::error_code no_delay;
  socket.set_option(tcp::no_delay(true), no_delay);
  const std::string address = net::socket_address_text(socket.remote_endpoint());
  const net::Report report = [](const std::string& t) { say("REPORT " + t); };
  if (!co_await net::serve_version_handshake(socket, address, report)) {
    say("CLOSED");
    co_return;
  }
  auto stream = std::make_shared<net::TlsStream>(std::move(socket), *script.identity->server_tls);
  std::error_code ec;
  co_await stream->async_handshake(asio::ssl::stream_base::server,
                                   asio::redirect_error(asio::use_awaitable, ec));
  auto client_fp =
      ec ? std::nullopt : std::optional(sec::peer_fingerprint(stream->native_handle()));
  if (!client_fp || !*client_fp) {
    say("CLOSED");
    co_return;
  }
  auto opening = co_await net::read_client_opening(*stream, address, report);
  if (opening && *opening) {
    if (const auto* open = std::get_if<proto::DataOpen>(&**opening)) {
      // Fetch connections for the harness's own offers, Serve connections
      // for its fetches from the client.
      auto serve = peer_harness::serve_data_connection(script.offers, *stream, *open);
      peer_harness::serve_began(*script.load);
      const bool served =
          co_await asio::co_spawn(script.serving, std::move(serve), asio::use_awaitable);
      peer_harness::serve_ended(*script.load, served);
      if (!served) co_await peer_harness::fetch_data_connection(script.fetches, stream, *open);
      co_return;
    }
  }
  auto turn = co_await script.input_turn.lock();
  const proto::HelloMessage* hello =
      opening && *opening ? std::get_if<proto::HelloMessage>(&**opening) : nullptr;
  if (!hello) {
    say("CLOSED");
    co_return;
  }
  say(fmt::format("HELLO {} {}", hello->machine_id, hello->machine_name));
  const std::string& own_fp = script.identity->fingerprint;
  if (script.options.nonce_bytes) {
    // Named first: g++ 12 destroys a braced temporary of a co_await
    // expression twice.
    const proto::Message nonce{
        proto::PairingNonceMessage{Bytes(*script.options.nonce_bytes, 0x5a)}};
    (void)co_await net::send_message(*stream, nonce);
    (void)co_await net::receive_message(*stream);
    say("CLOSED");
    co_return;
  }
  if (script.options.legacy) {
    co_await sleep_for(std::chrono::seconds(3));
    say("CODE " + sec::legacy_pairing_code(own_fp, **client_fp));
  } else {
    const net::ServerPairingHooks hooks;
    auto code =
        co_await net::server_pairing_exchange(*stream, address, *hello, own_fp, **client_fp, hooks);
    if (!code) {
      say("ERROR " + code.error().text());
      say("CLOSED");
      co_return;
    }
    say("CODE " + code->code);
  }
  // The client is taken in before its Welcome leaves: once it has read the
  // Welcome, a test may send it commands at once, and these must reach it,
  // not its predecessor or nobody. What they queue meanwhile goes out after
  // the Welcome.
  auto [out_tx, out_rx] = velkaro::runtime::unbounded_queue<Bytes>();
  auto client = std::make_shared<Client>(Client{stream, std::move(out_tx), hello->machine_id});
  script.client = client;
  peer_harness::clipboard_new_client(script.clipboard);
  const std::vector<proto::MonitorInfo> displays{
      proto::MonitorInfo{velkaro::core::MonitorId{1}, "Screen", 0, 0, 1920, 1080, 1.0}};
  const proto::Message welcome{net::make_welcome(script.options.name, displays)};
  if (!co_await net::send_message(*stream, welcome)) {
    if (script.client == client) script.client.reset();
    say("CLOSED");
    co_return;
  }
  say("WELCOMED");
  asio::co_spawn(stream->get_executor(), write_queued(stream, std::move(out_rx)), asio::detached);
  for (;;) {
    auto message = co_await net::receive_message(*stream);
    if (!message) break;
    // The round trip ends when the answer is read, not once it is printed.
    if (script.client == client) peer_harness::load_received(*script.load, *message);
    say("RECV " + proto::diagnostic_text(*message));
    if (script.client == client) peer_harness::clipboard_received(script.clipboard, *message);
    if (std::holds_alternative<proto::Ping>(*message) && !script.muted) {
      queue_message(*client, proto::Pong{});
    }
  }
  if (script.client == client) script.client.reset();
  client->out.reset();
  std::error_code ignored;
  stream->lowest_layer().close(ignored);
  say("CLOSED");
}

asio::awaitable<void> serve(Script& script, tcp::acceptor& acceptor) {
  for (;;) {
    std::error_code ec;
    auto socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    // A connection taken while a client is admitted is one of its data
    // connections: its socket waits for I/O on the serving thread, so that
    // a large copy's reads and writes never wake the thread that times the
    // pings. The input connection's waits stay on the harness's own thread.
    if (script.client) {
      std::error_code unmoved;
      const auto protocol = socket.local_endpoint(unmoved).protocol();
      if (!unmoved) {
        const auto fd = socket.release(unmoved);
        if (!unmoved) socket = tcp::socket(script.serving, protocol, fd);
      }
    }
    // Each on its own, so that data connections are taken while a client is.
    asio::co_spawn(acceptor.get_executor(), serve_one(script, std::move(socket)), asio::detached);
  }
}

void obey(Script& script, const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "mute") {
    script.muted = true;
    return;
  }
  auto client = script.client;
  if (!client) {
    say("ERROR no client");
    return;
  }
  if (command == "here" || command == "away") {
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (command == "here") words >> x >> y;
    queue_message(*client, proto::SwitchMessage{command == "here" ? client->hello_id : 0, x, y});
  } else if (command == "send" || command == "raw") {
    std::string rest;
    std::getline(words, rest);
    auto bytes = parse_hex(rest);
    if (!bytes) {
      say("ERROR not hexadecimal bytes");
      return;
    }
    (void)client->out.try_send(command == "send" ? net::frame_bytes(*bytes) : std::move(*bytes));
  } else if (command == "close") {
    std::error_code ignored;
    client->stream->lowest_layer().close(ignored);
  } else if (peer_harness::fetch_command(
                 script.fetches, script.clipboard.save_dir, command, words,
                 [&client](const proto::Message& m) { queue_message(*client, m); })) {
  } else if (!peer_harness::clipboard_command(
                 script.clipboard, command, words,
                 [&client](const proto::Message& m) { queue_message(*client, m); }) &&
             !peer_harness::offer_command(
                 script.offers, script.clipboard, command, words,
                 [&client](const proto::Message& m) { queue_message(*client, m); }) &&
             !peer_harness::load_command(
                 script.load, command, words, client->stream->get_executor(),
                 [client](const proto::Message& m) { queue_message(*client, m); })) {
    say("ERROR unknown command " + command);
  }
}

// Standard input is read on a thread of its own (a console handle cannot
// be waited on with the sockets everywhere); each line is carried out on
// the harness's own thread.
void read_commands(Script& script, asio::io_context& io) {
  std::string line;
  while (std::getline(std::cin, line)) {
    asio::post(io, [&script, line] { obey(script, line); });
  }
  asio::post(io, [&io] { io.stop(); });  // the end of the commands ends the harness
}

}  // namespace

int run_script(int argc, char** argv) {
  Script script;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--legacy") {
      script.options.legacy = true;
    } else if (arg == "--config" && has_value) {
      script.options.config = argv[++i];
    } else if (arg == "--name" && has_value) {
      script.options.name = argv[++i];
    } else if (arg == "--port" && has_value) {
      script.options.port = static_cast<std::uint16_t>(std::stoi(argv[++i]));
    } else if (arg == "--save" && has_value) {
      script.clipboard.save_dir = argv[++i];
    } else if (arg == "--nonce-bytes" && has_value) {
      script.options.nonce_bytes = static_cast<std::size_t>(std::stoul(argv[++i]));
    } else {
      std::fputs(("unknown option " + arg + "\n").c_str(), stderr);
      return 2;
    }
  }
  auto identity = sec::load_or_create_identity_in(script.options.config, script.options.name);
  if (!identity) {
    say("ERROR " + identity.error().text());
    return 1;
  }
  script.identity = *identity;
  asio::io_context io;
  // Both families on one socket, so that a client may come over ::1 too;
  // IPv4 alone where the system has no IPv6.
  tcp::acceptor acceptor(io);
  std::error_code ec;
  // Address reuse, so that a harness started again at once gets its port.
  acceptor.open(tcp::v6(), ec);
  if (!ec) acceptor.set_option(asio::ip::v6_only(false), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind({tcp::v6(), script.options.port}, ec);
  if (ec) {
    std::error_code ignored;
    acceptor.close(ignored);
    acceptor.open(tcp::v4());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind({tcp::v4(), script.options.port});
  }
  acceptor.listen();
  say(fmt::format("SERVING {}", acceptor.local_endpoint().port()));
  say("FINGERPRINT " + script.identity->fingerprint);
  asio::io_context serving_io;
  auto serving_work = asio::make_work_guard(serving_io);
  script.serving = serving_io.get_executor();
  std::thread serving([&serving_io] { serving_io.run(); });
  asio::co_spawn(io, serve(script, acceptor), asio::detached);
  std::thread commands(read_commands, std::ref(script), std::ref(io));
  commands.detach();  // blocked in a read when the harness is ended
  // This thread sends the input of a load and times its answers, as a
  // server's capture thread sends its input: like that thread, it takes
  // its processor at once when it wakes, so that a load's figures are the
  // client's and not the harness's waits behind its own serving threads.
  velkaro::runtime::run_this_thread_promptly();
  io.run();
  // The serving thread runs what the script's context handed it; it ends
  // before its context goes.
  serving_io.stop();
  serving.join();
  return 0;
}
