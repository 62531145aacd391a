// peer-harness serve   --config DIR --name NAME --port PORT
//   announces NAME by multicast DNS and admits clients: version handshake,
//   TLS, Hello, pairing values, Welcome. Prints "CODE ddd ddd" per client.
// peer-harness browse  --find NAME [--seconds N]
//   browses and prints "FOUND fullname address port" for NAME, then ends.
// peer-harness connect --config DIR --name NAME --host ADDRESS --port PORT
//   connects, pairs and prints "CODE ddd ddd" and "WELCOME server-name".
// peer-harness script ...: a server driven from standard input (script.cpp).
// peer-harness probe ...   (probe.cpp)
//   a client machine that prints what the server sends; see probe.cpp.
// peer-harness data ...    (data.cpp)
//   a data connection that sends requests and prints the answers.

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <cstdio>
#include <future>
#include <map>
#include <string>

#include "client_setup.hpp"
#include "daemon/network/connection.hpp"
#include "daemon/network/hello_exchange.hpp"
#include "daemon/network/local_addresses.hpp"
#include "daemon/network/mdns_responder.hpp"
#include "daemon/network/message_io.hpp"
#include "daemon/network/version_exchange.hpp"
#include "daemon/security/identity.hpp"
#include "data.hpp"
#include "probe.hpp"
#include "runtime/clock.hpp"
#include "runtime/fnv1a.hpp"
#include "script.hpp"

namespace net = velkaro::daemon::network;
namespace sec = velkaro::daemon::security;
namespace proto = velkaro::core::protocol;
using asio::ip::tcp;

namespace {

using peer_harness::say;

std::uint64_t fnv1a(std::string_view s) { return velkaro::runtime::nonzero_fnv1a_64(s); }

asio::awaitable<void> admit(tcp::socket socket, std::shared_ptr<const sec::LocalIdentity> identity,
                            std::string name) {
  const std::string address = net::socket_address_text(socket.remote_endpoint());
  const net::Report report = [](const std::string& t) { say("REPORT " + t); };
  if (!co_await net::serve_version_handshake(socket, address, report)) co_return;
  net::TlsStream stream(std::move(socket), *identity->server_tls);
  std::error_code ec;
  co_await stream.async_handshake(asio::ssl::stream_base::server,
                                  asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    say("ERROR " + ec.message());
    co_return;
  }
  auto client_fp = sec::peer_fingerprint(stream.native_handle());
  if (!client_fp) co_return;
  auto opening = co_await net::read_client_opening(stream, address, report);
  if (!opening || !*opening) co_return;
  const auto* hello = std::get_if<proto::HelloMessage>(&**opening);
  if (!hello) co_return;
  const net::ServerPairingHooks hooks;
  auto code = co_await net::server_pairing_exchange(stream, address, *hello, identity->fingerprint,
                                                    *client_fp, hooks);
  if (!code) {
    say("ERROR " + code.error().text());
    co_return;
  }
  say("CODE " + code->code);
  const proto::Message welcome{net::make_welcome(name, {})};
  auto sent = co_await net::send_message(stream, welcome);
  if (sent) say("WELCOMED " + hello->machine_name);
  // Keep the connection until the client goes.
  (void)co_await net::receive_message(stream);
}

asio::awaitable<void> serve(tcp::acceptor& acceptor,
                            std::shared_ptr<const sec::LocalIdentity> identity, std::string name) {
  for (;;) {
    auto socket = co_await acceptor.async_accept(asio::use_awaitable);
    asio::co_spawn(acceptor.get_executor(), admit(std::move(socket), identity, name),
                   asio::detached);
  }
}

asio::awaitable<int> connect(std::shared_ptr<const sec::LocalIdentity> identity, std::string name,
                             tcp::endpoint server) {
  std::vector<tcp::endpoint> addresses{server};
  auto conn = co_await net::connect_to_server(std::move(addresses), identity);
  if (!conn) {
    say("ERROR " + conn.error().text());
    co_return 1;
  }
  const net::CodeNotice notice = [](const net::PairingOutcome& o) -> asio::awaitable<void> {
    say("CODE " + o.code + (o.legacy ? " (legacy)" : ""));
    co_return;
  };
  auto hello = net::make_client_hello(fnv1a(name), name, {});
  auto welcome = co_await net::client_hello_exchange(
      *conn->stream, std::move(hello), identity->fingerprint, conn->server_fingerprint, notice);
  if (!welcome) {
    say("ERROR " + welcome.error().text());
    co_return 1;
  }
  say("WELCOME " + welcome->machine_name);
  co_return 0;
}

std::map<std::string, std::string> options(int argc, char** argv) {
  std::map<std::string, std::string> out;
  for (int i = 2; i + 1 < argc; i += 2) out[argv[i]] = argv[i + 1];
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: peer-harness serve|browse|connect|script|probe|data [--option value]...\n",
               stderr);
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "script") return run_script(argc, argv);
  if (mode == "probe") return run_probe(argc, argv);
  if (mode == "data") return run_data(argc, argv);
  auto opt = options(argc, argv);
  asio::io_context io;
  try {
    if (mode == "browse") {
      auto backend = net::MdnsResponder::create();
      if (!backend) {
        say("ERROR " + backend.error().text());
        return 1;
      }
      auto events = (*backend)->browse(std::string(net::kServiceType));
      const std::string wanted = opt["--find"] + "." + std::string(net::kServiceType);
      const int seconds = opt.count("--seconds") ? std::stoi(opt["--seconds"]) : 10;
      auto find = [&]() -> asio::awaitable<int> {
        auto& clock = velkaro::runtime::system_clock();
        const auto until = clock.now() + std::chrono::seconds(seconds);
        while (clock.now() < until) {
          auto next = co_await events->receive();
          if (!next) co_return 1;
          if (const auto* r = std::get_if<net::ServiceResolved>(&*next)) {
            if (r->fullname != wanted) continue;
            say(fmt::format("FOUND {} {} {}", r->fullname, r->addresses.front().to_string(),
                            r->port));
            co_return 0;
          }
        }
        co_return 1;
      };
      auto done = asio::co_spawn(io, find(), asio::use_future);
      io.run_for(std::chrono::seconds(seconds));
      return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? done.get() : 1;
    }
    auto identity = sec::load_or_create_identity_in(opt["--config"], opt["--name"]);
    if (!identity) {
      say("ERROR " + identity.error().text());
      return 1;
    }
    const auto port = static_cast<std::uint16_t>(std::stoi(opt["--port"]));
    if (mode == "serve") {
      tcp::acceptor acceptor(io, {tcp::v4(), port});
      auto backend = net::MdnsResponder::create();
      if (!backend) {
        say("ERROR " + backend.error().text());
        return 1;
      }
      auto info =
          net::build_service_info(std::string(net::kServiceType), opt["--name"],
                                  fmt::format("velkaro-{:016x}.local.", fnv1a(opt["--name"])),
                                  net::usable_local_addresses(), acceptor.local_endpoint().port());
      if (!info || !(*backend)->register_service(*info)) {
        say("ERROR could not announce");
        return 1;
      }
      say(fmt::format("SERVING {}", acceptor.local_endpoint().port()));
      asio::co_spawn(io, serve(acceptor, *identity, opt["--name"]), asio::detached);
      io.run();
      return 0;
    }
    if (mode == "connect") {
      const tcp::endpoint server{asio::ip::make_address(opt["--host"]), port};
      auto done = asio::co_spawn(io, connect(*identity, opt["--name"], server), asio::use_future);
      io.run_for(std::chrono::seconds(30));
      return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? done.get() : 1;
    }
  } catch (const std::exception& e) {
    say(std::string("ERROR ") + e.what());
    return 1;
  }
  return 2;
}
