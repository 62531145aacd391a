#pragma once

// A scripted stand-in for the daemon's control endpoint: listens on an
// ephemeral loopback port, writes a token file into a temporary folder,
// logs every line it receives, and answers each line after the first as its
// script says: with lines of its own (any text, garbage included), nothing
// at all, or by closing the connection. Tests can also push lines (events,
// late answers) to the open connections at any time.
//
//   FakeDaemon daemon;                           // answers every request "ok"
//   daemon.set_script([](const FakeDaemon::Line& line) {
//     return FakeDaemon::Reply::silent();        // accepts, never answers
//   });
//   ... connect to daemon.address() with daemon.token_path() ...
//   daemon.wait_for_lines(2);
//   EXPECT_EQ(daemon.lines()[0].text, daemon.auth_line());
//
// It runs on a thread of its own with its own io_context, so a client under
// test may use any runtime.

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "temp_dir.hpp"

namespace velkaro::testing {

class FakeDaemon {
 public:
  struct Line {
    std::size_t connection = 0;  // 1 for the first accepted connection
    std::string text;            // without its line feed
  };

  struct Reply {
    std::vector<std::string> lines;  // sent in order, each with a line feed
    bool close = false;              // close the connection after them
    static Reply silent() { return {}; }
    static Reply send(std::vector<std::string> lines) { return {std::move(lines), false}; }
    static Reply hang_up() { return {{}, true}; }
  };

  // Decides the answer to every line after a connection's first (its auth).
  using Script = std::function<Reply(const Line&)>;

  static constexpr const char* kOk = R"({"kind":"response","type":"ok","message":null})";

  // Listens on `port` of the loopback address; 0 picks a free one. A fixed
  // port (the daemon's own) only inside a private network.
  explicit FakeDaemon(std::uint16_t port = 0)
      : acceptor_(io_, {asio::ip::address_v4::loopback(), port}),
        port_(acceptor_.local_endpoint().port()) {
    token_ = std::string(64, 'c');
    token_path_ = dir_.path() / "ipc.token";
    {
      std::ofstream out(token_path_, std::ios::binary);
      out << token_ << "\n";
    }
    ::chmod(token_path_.c_str(), 0600);
    script_ = [](const Line&) { return Reply::send({kOk}); };
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }

  ~FakeDaemon() {
    asio::post(io_, [this] {
      std::error_code ec;
      acceptor_.close(ec);
      for (auto& [id, socket] : sockets_) socket->close(ec);
    });
    io_.stop();
    thread_.join();
  }

  FakeDaemon(const FakeDaemon&) = delete;
  FakeDaemon& operator=(const FakeDaemon&) = delete;

  std::uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
  const std::filesystem::path& token_path() const { return token_path_; }
  const std::string& token() const { return token_; }
  std::string auth_line() const { return R"({"kind":"auth","token":")" + token_ + R"("})"; }

  void set_script(Script script) {
    std::lock_guard lock(mu_);
    script_ = std::move(script);
  }

  // Sends `line` and a line feed on every open connection.
  void push(std::string line) {
    asio::post(io_, [this, line = std::move(line) + "\n"]() {
      for (auto& [id, socket] : sockets_) write_all(*socket, line);
    });
  }

  // Closes every open connection and stops listening: the port then refuses.
  void stop_listening() {
    std::promise<void> done;
    asio::post(io_, [&] {
      std::error_code ec;
      acceptor_.close(ec);
      for (auto& [id, socket] : sockets_) socket->close(ec);
      sockets_.clear();
      done.set_value();
    });
    done.get_future().wait();
  }

  std::vector<Line> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::size_t accepted() const {
    std::lock_guard lock(mu_);
    return accepted_;
  }

  // Waits until `count` lines have arrived in all (at most `limit`).
  bool wait_for_lines(std::size_t count,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [&] { return lines_.size() >= count; });
  }
  // Waits until `count` connections have ended (the client closed them, or
  // the script hung up).
  bool wait_for_closed(std::size_t count,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [&] { return closed_ >= count; });
  }
  bool wait_for_accepts(std::size_t count,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [&] { return accepted_ >= count; });
  }

 private:
  using Socket = asio::ip::tcp::socket;

  static void write_all(Socket& socket, const std::string& bytes) {
    std::error_code ec;
    asio::write(socket, asio::buffer(bytes), ec);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] =
          co_await acceptor_.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      std::size_t id = 0;
      {
        std::lock_guard lock(mu_);
        id = ++accepted_;
      }
      changed_.notify_all();
      auto shared = std::make_shared<Socket>(std::move(socket));
      sockets_[id] = shared;
      asio::co_spawn(io_, serve(id, shared), asio::detached);
    }
  }

  asio::awaitable<void> serve(std::size_t id, std::shared_ptr<Socket> socket) {
    std::string buffer;
    bool first = true;
    char chunk[4096];
    for (;;) {
      auto [ec, n] = co_await socket->async_read_some(
          asio::buffer(chunk), asio::experimental::as_tuple(asio::use_awaitable));
      if (ec) break;
      buffer.append(chunk, n);
      for (auto lf = buffer.find('\n'); lf != std::string::npos; lf = buffer.find('\n')) {
        Line line{id, buffer.substr(0, lf)};
        buffer.erase(0, lf + 1);
        Script script;
        {
          std::lock_guard lock(mu_);
          lines_.push_back(line);
          script = script_;
        }
        changed_.notify_all();
        if (std::exchange(first, false)) continue;  // a good auth gets no answer
        Reply reply = script(line);
        // One write for all of them: they arrive together.
        std::string out;
        for (const auto& text : reply.lines) out += text + "\n";
        if (!out.empty()) write_all(*socket, out);
        if (reply.close) {
          std::error_code ignored;
          socket->close(ignored);
          sockets_.erase(id);
          note_closed();
          co_return;
        }
      }
    }
    sockets_.erase(id);
    note_closed();
  }

  void note_closed() {
    {
      std::lock_guard lock(mu_);
      ++closed_;
    }
    changed_.notify_all();
  }

  TempDir dir_;
  std::filesystem::path token_path_;
  std::string token_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_;
  std::thread thread_;
  // Touched on the io_context's thread only.
  std::map<std::size_t, std::shared_ptr<Socket>> sockets_;

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  Script script_;
  std::vector<Line> lines_;
  std::size_t accepted_ = 0;
  std::size_t closed_ = 0;
};

}  // namespace velkaro::testing
