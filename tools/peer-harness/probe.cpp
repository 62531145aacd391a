// peer-harness probe --config DIR --name NAME --host HOST --port PORT
//                    [--machine-id N] [--monitor WxH]... [--legacy] [--silent]
//                    [--reveal ping]
//   connects like a client machine and prints what happens:
//     "CODE ddd ddd" (with " (legacy)" for the code made from the keys alone),
//     "WELCOME {server}", "RECV {message}" for each later message and
//     "CLOSED {reason}" when the connection ends, which ends the probe.
//   Each line on standard input is a message in peer-codec's JSON form and is
//   sent as it comes; the end of standard input ends nothing. Pings are
//   answered unless --silent. --legacy leaves pairing values out of the
//   Hello; --reveal ping sends a Ping where the pairing value belongs. The
//   machine id is derived from the name as the daemon does, unless given.

#include "probe.hpp"

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client_setup.hpp"
#include "core/protocol/message_text.hpp"
#include "daemon/network/connection.hpp"
#include "daemon/network/hello_exchange.hpp"
#include "daemon/network/message_io.hpp"
#include "daemon/security/identity.hpp"
#include "daemon/security/pairing_code.hpp"
#include "peer_json.hpp"
#include "runtime/fnv1a.hpp"
#include "runtime/queue.hpp"

namespace {

namespace net = velkaro::daemon::network;
namespace sec = velkaro::daemon::security;
namespace proto = velkaro::core::protocol;
using asio::ip::tcp;

using peer_harness::say;

struct ProbeOptions {
  std::map<std::string, std::string> values;
  std::vector<std::string> monitors;
  bool legacy = false;
  bool silent = false;
  bool reveal_ping = false;
};

std::optional<ProbeOptions> parse_probe_options(int argc, char** argv) {
  ProbeOptions o;
  for (int i = 2; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--legacy") {
      o.legacy = true;
    } else if (key == "--silent") {
      o.silent = true;
    } else if (i + 1 < argc) {
      const std::string value = argv[++i];
      if (key == "--monitor") {
        o.monitors.push_back(value);
      } else if (key == "--reveal") {
        if (value != "ping") return std::nullopt;
        o.reveal_ping = true;
      } else {
        o.values[key] = value;
      }
    } else {
      return std::nullopt;
    }
  }
  for (const char* needed : {"--config", "--name", "--host", "--port"}) {
    if (!o.values.contains(needed)) return std::nullopt;
  }
  return o;
}

std::optional<proto::MonitorInfo> parse_monitor(const std::string& text, std::uint64_t number) {
  unsigned width = 0;
  unsigned height = 0;
  char x = 0;
  char rest = 0;
  if (std::sscanf(text.c_str(), "%u%c%u%c", &width, &x, &height, &rest) != 3 || x != 'x') {
    return std::nullopt;
  }
  return proto::MonitorInfo{velkaro::core::MonitorId{number},
                            fmt::format("Display {}", number),
                            0,
                            0,
                            width,
                            height,
                            1.0};
}

using Outgoing = velkaro::runtime::Sender<proto::Message>;

// One writer for everything the probe sends, so that writes never overlap.
asio::awaitable<void> write_all(net::TlsStream& stream,
                                velkaro::runtime::Receiver<proto::Message> queue) {
  while (auto message = co_await queue.receive()) {
    if (!co_await net::send_message(stream, *message)) co_return;
  }
}

asio::awaitable<int> probe(ProbeOptions o, std::shared_ptr<const sec::LocalIdentity> identity,
                           std::vector<tcp::endpoint> server, Outgoing outgoing,
                           velkaro::runtime::Receiver<proto::Message> queue) {
  auto conn = co_await net::connect_to_server(std::move(server), identity);
  if (!conn) {
    say("CLOSED " + conn.error().text());
    co_return 1;
  }
  auto& stream = *conn->stream;
  const std::string name = o.values["--name"];
  const std::uint64_t machine_id = o.values.contains("--machine-id")
                                       ? std::stoull(o.values["--machine-id"])
                                       : velkaro::runtime::nonzero_fnv1a_64(name);
  std::vector<proto::MonitorInfo> monitors;
  for (std::size_t i = 0; i < o.monitors.size(); ++i) {
    auto m = parse_monitor(o.monitors[i], i + 1);
    if (!m) {
      say("CLOSED not a display size: " + o.monitors[i]);
      co_return 2;
    }
    monitors.push_back(*m);
  }
  auto hello = net::make_client_hello(machine_id, name, std::move(monitors));
  auto nonce = sec::new_pairing_nonce();
  if (!nonce) co_return 1;
  if (o.legacy) {
    std::erase(hello.features, std::string("pairing-nonces"));
  } else {
    const auto commitment = sec::pairing_commitment(*nonce);
    hello.pairing_commitment.emplace(commitment.begin(), commitment.end());
  }
  const proto::Message hello_message{std::move(hello)};
  if (!co_await net::send_message(stream, hello_message)) {
    say("CLOSED the Hello could not be sent");
    co_return 1;
  }
  if (o.legacy) {
    say("CODE " + sec::legacy_pairing_code(identity->fingerprint, conn->server_fingerprint) +
        " (legacy)");
  }
  asio::co_spawn(co_await asio::this_coro::executor, write_all(stream, std::move(queue)),
                 asio::detached);
  bool welcomed = false;
  for (;;) {
    auto message = co_await net::receive_message(stream);
    if (!message) {
      say("CLOSED " + message.error().text());
      co_return 0;
    }
    if (!welcomed) {
      if (const auto* offered = std::get_if<proto::PairingNonceMessage>(&*message)) {
        if (o.reveal_ping) {
          outgoing.try_send(proto::Ping{});
          continue;
        }
        outgoing.try_send(proto::PairingNonceMessage{{nonce->begin(), nonce->end()}});
        say("CODE " + sec::pairing_code(identity->fingerprint, conn->server_fingerprint, *nonce,
                                        offered->nonce));
        continue;
      }
      if (const auto* welcome = std::get_if<proto::WelcomeMessage>(&*message)) {
        welcomed = true;
        say("WELCOME " + welcome->machine_name);
        continue;
      }
    }
    say("RECV " + proto::diagnostic_text(*message));
    if (std::holds_alternative<proto::Ping>(*message) && !o.silent) {
      outgoing.try_send(proto::Pong{});
    }
  }
}

}  // namespace

int run_probe(int argc, char** argv) {
  auto options = parse_probe_options(argc, argv);
  if (!options) {
    std::fputs(
        "usage: peer-harness probe --config DIR --name NAME --host HOST --port PORT "
        "[--machine-id N] [--monitor WxH]... [--legacy] [--silent] [--reveal ping]\n",
        stderr);
    return 2;
  }
  asio::io_context io;
  auto setup = peer_harness::prepare_client(io, options->values);
  if (!setup) return 1;
  auto [outgoing, queue] = velkaro::runtime::unbounded_queue<proto::Message>();
  // Standard input is read on a thread of its own; each line is queued as
  // it comes. Its end changes nothing.
  std::thread([sender = outgoing]() mutable {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      auto message = message_from_json(line);
      if (!message) {
        std::fprintf(stderr, "not a message this tool can send: %s\n", line.c_str());
        continue;
      }
      sender.try_send(std::move(*message));
    }
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }).detach();
  int code = 1;
  asio::co_spawn(
      io, probe(*options, setup->identity, std::move(setup->server), outgoing, std::move(queue)),
      [&](std::exception_ptr e, int result) {
        code = e ? 1 : result;
        io.stop();
      });
  io.run();
  std::fflush(stdout);
  std::_Exit(code);
}
