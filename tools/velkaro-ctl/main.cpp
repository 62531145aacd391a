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
#include <string>
#include <string_view>
#include <thread>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>

#include "ipc/messages/ipc_message.hpp"
#include "ipc/server/ipc_token.hpp"
#include "runtime/atomic_file.hpp"

namespace {

namespace msg = velkaro::ipc::messages;
namespace server = velkaro::ipc::server;

constexpr const char* kUsage =
    "Usage: velkaro-ctl [--events] [--address HOST:PORT] [--token-file PATH]\n"
    "Sends each line of standard input to the daemon and prints what it sends back.\n";

struct Options {
  bool events = false;
  std::string host = "127.0.0.1";
  std::string port = "24901";
  std::string token_file;
};

bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--events") {
      o.events = true;
    } else if ((arg == "--address" || arg == "--token-file") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--token-file") {
        o.token_file = value;
        continue;
      }
      const auto colon = value.rfind(':');
      if (colon == std::string::npos) return false;
      o.host = value.substr(0, colon);
      o.port = value.substr(colon + 1);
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

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string token_path = options.token_file;
  if (token_path.empty()) {
    auto path = server::ipc_token_path();
    if (!path) {
      std::fprintf(stderr, "velkaro-ctl: %s\n", path.error().text().c_str());
      return 1;
    }
    token_path = path->string();
  }
  auto token = velkaro::runtime::read_file(token_path);
  if (!token) {
    std::fprintf(stderr, "velkaro-ctl: could not read the token: %s\n",
                 token.error().text().c_str());
    return 1;
  }

  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  std::error_code ec;
  asio::ip::tcp::resolver resolver(io);
  auto found = resolver.resolve(options.host, options.port, ec);
  if (!ec) asio::connect(socket, found, ec);
  if (ec) {
    std::fprintf(stderr, "velkaro-ctl: could not connect to %s:%s: %s\n", options.host.c_str(),
                 options.port.c_str(), ec.message().c_str());
    return 1;
  }
  std::string auth = msg::write_ipc_message(msg::Auth{*token});
  auth.push_back('\n');
  asio::write(socket, asio::buffer(auth), ec);
  if (ec) {
    std::fprintf(stderr, "velkaro-ctl: %s\n", ec.message().c_str());
    return 1;
  }

  std::atomic<long> owed{0};
  std::atomic<bool> input_done{false};
  std::thread sender([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (expects_response(line)) ++owed;
      line.push_back('\n');
      std::error_code write_ec;
      asio::write(socket, asio::buffer(line), write_ec);
      if (write_ec) break;
    }
    input_done = true;
    if (!options.events && owed == 0) {
      std::error_code ignored;
      socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    }
  });

  std::string buffer;
  int exit_code = 0;
  for (;;) {
    std::error_code read_ec;
    const auto n = asio::read_until(socket, asio::dynamic_buffer(buffer), '\n', read_ec);
    if (read_ec) {
      if (!options.events && (!input_done || owed > 0)) {
        std::fprintf(stderr, "velkaro-ctl: the daemon closed the connection\n");
        exit_code = 1;
      }
      break;
    }
    const std::string line = buffer.substr(0, n);
    buffer.erase(0, n);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    auto read = msg::read_ipc_message(line);
    if (read && std::holds_alternative<msg::Response>(*read)) --owed;
    if (!options.events && input_done && owed <= 0) break;
  }
  std::error_code ignored;
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
  sender.detach();
  return exit_code;
}
