// peer-harness data --config DIR --name NAME --host HOST --port PORT
//                   [--machine-id N] (--fetch OFFER | --serve TOKEN)
//   opens a data connection like a client machine (version handshake, TLS,
//   DataOpen with the machine id and the purpose) and prints what comes back:
//     "READY {length} {sha256 of the bytes}" for a Ready and its bytes,
//     "REFUSED {reason}" for a Refused,
//     "REQUEST {offer} {file} {offset} {size}" for a Request the server sends,
//     "CLOSED {reason}" when the connection ends, which ends the tool.
//   Each line "OFFER FILE OFFSET SIZE" on standard input is sent as a
//   Request; the end of standard input ends the sending side of the
//   connection. The machine id is derived from the name as the daemon does,
//   unless given.

#include "data.hpp"

#include <openssl/evp.h>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_setup.hpp"
#include "core/protocol/message.hpp"
#include "daemon/network/connection.hpp"
#include "daemon/network/data_channel.hpp"
#include "daemon/network/frame_io.hpp"
#include "daemon/network/message_io.hpp"
#include "daemon/security/identity.hpp"
#include "runtime/fnv1a.hpp"
#include "runtime/queue.hpp"

namespace {

namespace net = velkaro::daemon::network;
namespace sec = velkaro::daemon::security;
namespace proto = velkaro::core::protocol;
using asio::ip::tcp;

using peer_harness::decimal_number;
using peer_harness::say;

struct DataOptions {
  std::map<std::string, std::string> values;
  proto::DataPurpose purpose;
};

std::optional<DataOptions> parse_data_options(int argc, char** argv) {
  DataOptions o;
  for (int i = 2; i + 1 < argc; i += 2) o.values[argv[i]] = argv[i + 1];
  if ((argc - 2) % 2 != 0) return std::nullopt;
  for (const char* needed : {"--config", "--name", "--host", "--port"}) {
    if (!o.values.contains(needed)) return std::nullopt;
  }
  const bool fetch = o.values.contains("--fetch");
  if (fetch == o.values.contains("--serve")) return std::nullopt;
  const auto id = decimal_number(o.values[fetch ? "--fetch" : "--serve"]);
  if (!id) return std::nullopt;
  o.purpose =
      fetch ? proto::DataPurpose{proto::DataFetch{*id}} : proto::DataPurpose{proto::DataServe{*id}};
  if (o.values.contains("--machine-id") && !decimal_number(o.values["--machine-id"]))
    return std::nullopt;
  return o;
}

// A Request from "OFFER FILE OFFSET SIZE".
std::optional<proto::DataRequest> request_from(const std::string& line) {
  std::istringstream in(line);
  std::string offer, file, offset, size, rest;
  if (!(in >> offer >> file >> offset >> size) || (in >> rest)) return std::nullopt;
  const auto o = decimal_number(offer);
  const auto f = decimal_number(file);
  const auto at = decimal_number(offset);
  const auto s = decimal_number(size);
  if (!o || !f || !at || !s || *f > UINT32_MAX) return std::nullopt;
  return proto::DataRequest{*o, static_cast<std::uint32_t>(*f), *at, *s};
}

std::string hex(const unsigned char* bytes, unsigned length) {
  std::string out;
  for (unsigned i = 0; i < length; ++i) out += fmt::format("{:02x}", bytes[i]);
  return out;
}

// Reads `length` raw bytes through one buffer and gives their SHA-256, or
// the stream's failure.
asio::awaitable<std::optional<std::string>> hash_bytes(net::TlsStream& stream, std::uint64_t length,
                                                       std::string& error) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::vector<std::uint8_t> buffer(262'144);
  while (length > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
    std::error_code ec;
    const auto got = co_await asio::async_read(stream, asio::buffer(buffer.data(), want),
                                               asio::redirect_error(asio::use_awaitable, ec));
    EVP_DigestUpdate(ctx.get(), buffer.data(), got);
    length -= got;
    if (ec) {
      error = net::io_error_text(ec);
      co_return std::nullopt;
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &size);
  co_return hex(digest, size);
}

// One writer for the requests; the end of the queue ends the sending side.
asio::awaitable<void> send_requests(net::TlsStream& stream,
                                    velkaro::runtime::Receiver<proto::DataRequest> queue) {
  while (auto request = co_await queue.receive()) {
    const proto::DataMessage message{*request};
    if (!co_await net::send_data_message(stream, message)) co_return;
  }
  std::error_code ignored;
  stream.lowest_layer().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<int> run(DataOptions o, std::shared_ptr<const sec::LocalIdentity> identity,
                         std::vector<tcp::endpoint> server,
                         velkaro::runtime::Receiver<proto::DataRequest> queue) {
  auto conn = co_await net::connect_to_server(std::move(server), identity);
  if (!conn) {
    say("CLOSED " + conn.error().text());
    co_return 1;
  }
  auto& stream = *conn->stream;
  const std::uint64_t machine_id = o.values.contains("--machine-id")
                                       ? *decimal_number(o.values["--machine-id"])
                                       : velkaro::runtime::nonzero_fnv1a_64(o.values["--name"]);
  const proto::Message open{proto::DataOpen{machine_id, o.purpose}};
  if (!co_await net::send_message(stream, open)) {
    say("CLOSED the DataOpen could not be sent");
    co_return 1;
  }
  asio::co_spawn(co_await asio::this_coro::executor, send_requests(stream, std::move(queue)),
                 asio::detached);
  for (;;) {
    auto read = co_await net::read_data_message(stream);
    if (!read) {
      say("CLOSED " + read.error().text());
      co_return 0;
    }
    if (!*read) {
      say("CLOSED the server closed the connection");
      co_return 0;
    }
    if (const auto* ready = std::get_if<proto::DataReady>(&**read)) {
      std::string error;
      auto digest = co_await hash_bytes(stream, ready->length, error);
      if (!digest) {
        say("CLOSED " + error);
        co_return 0;
      }
      say(fmt::format("READY {} {}", ready->length, *digest));
    } else if (const auto* refused = std::get_if<proto::DataRefused>(&**read)) {
      say("REFUSED " + refused->reason);
    } else {
      const auto& r = std::get<proto::DataRequest>(**read);
      say(fmt::format("REQUEST {} {} {} {}", r.offer, r.file, r.offset, r.size));
    }
  }
}

}  // namespace

int run_data(int argc, char** argv) {
  auto options = parse_data_options(argc, argv);
  if (!options) {
    std::fputs(
        "usage: peer-harness data --config DIR --name NAME --host HOST --port PORT "
        "[--machine-id N] (--fetch OFFER | --serve TOKEN)\n",
        stderr);
    return 2;
  }
  asio::io_context io;
  auto setup = peer_harness::prepare_client(io, options->values);
  if (!setup) return 1;
  auto [requests, queue] = velkaro::runtime::unbounded_queue<proto::DataRequest>();
  // Standard input is read on a thread of its own; its end closes the queue,
  // which ends the sending side of the connection.
  std::thread([sender = std::move(requests)]() mutable {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      auto request = request_from(line);
      if (!request) {
        std::fprintf(stderr, "not OFFER FILE OFFSET SIZE: %s\n", line.c_str());
        continue;
      }
      sender.try_send(*request);
    }
  }).detach();
  int code = 1;
  asio::co_spawn(io, run(*options, setup->identity, std::move(setup->server), std::move(queue)),
                 [&](std::exception_ptr e, int result) {
                   code = e ? 1 : result;
                   io.stop();
                 });
  io.run();
  std::fflush(stdout);
  std::_Exit(code);
}
