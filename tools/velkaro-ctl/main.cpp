// velkaro-ctl: drives a running daemon over its control endpoint. Reads the
// token the daemon wrote, authenticates, sends every line of standard input
// as it is, and prints every line the daemon sends (responses and events) as
// it arrives. Without --events it ends once each request has its response;
// with --events it keeps printing events until the daemon goes away.
//
//   printf '%s\n' '{"kind":"request","type":"getStatus"}' | velkaro-ctl
//   velkaro-ctl --events < /dev/null

#include <atomic>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>

#include "ipc/client/control_connection.hpp"
#include "ipc/client/ipc_token_reader.hpp"
#include "ipc/endpoint/ipc_endpoint.hpp"
#include "ipc/messages/ipc_message.hpp"

namespace {

namespace ipc = velkaro::ipc;
namespace msg = velkaro::ipc::messages;
using velkaro::ipc::client::ControlConnection;

constexpr const char* kUsage =
    "Usage: velkaro-ctl [--events] [--address HOST:PORT] [--token-file PATH]\n"
    "Sends each line of standard input to the daemon and prints what it sends back.\n";

struct Options {
  bool events = false;
  std::string address = ipc::kIpcAddress;
  std::string token_file;
};

bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--events") {
      o.events = true;
    } else if (arg == "--token-file" && i + 1 < argc) {
      o.token_file = argv[++i];
    } else if (arg == "--address" && i + 1 < argc) {
      o.address = argv[++i];
      if (!ipc::split_ipc_address(o.address)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Whether the daemon answers this line: every request and every line it
// cannot read does; auth, response and event lines get nothing back.
bool expects_response(const std::string& line) {
  auto read = msg::read_ipc_message(line);
  return !read || std::holds_alternative<msg::Request>(*read);
}

// What the two sides share: the reader below on the I/O thread, the sender
// of standard input's lines on a thread of its own.
struct Session {
  Options options;
  asio::io_context io;
  std::optional<ControlConnection> connection;
  std::atomic<long> owed{0};
  std::atomic<bool> input_done{false};
  int exit_code = 0;
};

asio::awaitable<void> print_replies(Session& s) {
  for (;;) {
    auto line = co_await s.connection->read_line();
    if (!line || !*line) {
      if (!s.options.events && (!s.input_done || s.owed > 0)) {
        std::fprintf(stderr, "velkaro-ctl: the daemon closed the connection\n");
        s.exit_code = 1;
      }
      break;
    }
    const std::string text = **line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    auto read = msg::read_ipc_message(**line);
    if (read && std::holds_alternative<msg::Response>(*read)) --s.owed;
    if (!s.options.events && s.input_done && s.owed <= 0) break;
  }
  s.connection->close();
}

// co_spawn's future needs a result that can be made empty first.
asio::awaitable<std::optional<velkaro::Result<ControlConnection>>> connect_to(std::string address) {
  co_return co_await ControlConnection::connect(std::move(address));
}

// Sends each line of standard input; every write runs on the I/O thread,
// and the next line is read only once it is done.
void send_input(Session& s) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (expects_response(line)) ++s.owed;
    auto written = asio::co_spawn(s.io, s.connection->write_line(line), asio::use_future).get();
    if (!written) break;
  }
  s.input_done = true;
  if (!s.options.events && s.owed == 0) {
    // Nothing more to wait for: the daemon closes its side on our end of
    // the stream, and the reader then finds the end.
    asio::post(s.io, [&s] {
      if (s.connection) s.connection->shutdown_send();
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto session = std::make_unique<Session>();
  Session& s = *session;
  if (!parse_options(argc, argv, s.options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string token_path = s.options.token_file;
  if (token_path.empty()) {
    auto path = ipc::ipc_token_path();
    if (!path) {
      std::fprintf(stderr, "velkaro-ctl: %s\n", path.error().text().c_str());
      return 1;
    }
    token_path = path->string();
  }
  auto token = ipc::client::read_ipc_token(token_path);
  if (!token) {
    std::fprintf(stderr, "velkaro-ctl: could not read the token: %s\n",
                 token.error().text().c_str());
    return 1;
  }

  auto connected = asio::co_spawn(s.io, connect_to(s.options.address), asio::use_future);
  s.io.run();
  auto connection = *connected.get();
  if (!connection) {
    std::fprintf(stderr, "velkaro-ctl: could not connect to %s: %s\n", s.options.address.c_str(),
                 connection.error().text().c_str());
    return 1;
  }
  s.connection.emplace(std::move(*connection));
  s.io.restart();
  auto authenticated = asio::co_spawn(s.io, s.connection->authenticate(*token), asio::use_future);
  s.io.run();
  if (auto sent = authenticated.get(); !sent) {
    std::fprintf(stderr, "velkaro-ctl: %s\n", sent.error().text().c_str());
    return 1;
  }

  s.io.restart();
  // The reader keeps the context busy until the daemon's last line.
  asio::co_spawn(s.io, print_replies(s), asio::detached);
  std::thread sender([&s] { send_input(s); });
  s.io.run();
  // The sender may still wait for standard input (with --events); the
  // process ends without it. The session stays alive for it till then.
  sender.detach();
  const int code = s.exit_code;
  session.release();
  return code;
}
