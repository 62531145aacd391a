#pragma once
// A pull against the real serving code over loopback TLS: each connection
// the pull opens goes through a recording relay (which notes every Request
// and how many had come before the first answer) to serve_offer_requests on
// files in a temporary folder. A connection may instead be given a script
// that plays a hostile or silent machine with the files. Time is driven.

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "../network/tls_ends.hpp"
#include "../network/tls_pair.hpp"
#include "core/protocol/peer_records.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/files/local_offers.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/network/data_channel.hpp"
#include "daemon/transfer/pull_task.hpp"
#include "daemon/transfer/serve_offers.hpp"
#include "log_ring_lines.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::transfer::pull_test {

using namespace std::chrono_literals;
using asio::ip::tcp;
namespace proto = core::protocol;
namespace net = network;
using Bytes = std::vector<std::uint8_t>;
using Stream = std::shared_ptr<net::TlsStream>;

inline Bytes pattern(std::size_t n, unsigned seed) {
  Bytes b(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& byte : b) {
    x = x * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(x >> 24);
  }
  return b;
}

// What a scripted machine with the files does with its end.
using Script = std::function<asio::awaitable<void>(net::TlsStream&)>;

// What the pull's connections carried.
struct Recorder {
  struct Connection {
    std::vector<proto::DataRequest> requests;
    // Requests that had arrived when the first answer byte was passed on.
    std::optional<std::size_t> before_first_answer;
    bool closed = false;  // the pull dropped it
  };
  std::mutex mu;
  std::vector<Connection> connections;
  std::deque<std::optional<Script>> scripts;  // per connection; none: the real serving
  std::size_t hold_answers_until = 0;         // Requests to wait for before answering

  std::size_t count() {
    std::lock_guard lock(mu);
    return connections.size();
  }
  std::vector<proto::DataRequest> requests(std::size_t c) {
    std::lock_guard lock(mu);
    return connections.at(c).requests;
  }
  // The requests of connection `c` once `n` have come (5 s at most).
  std::vector<proto::DataRequest> requests_when(std::size_t c, std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    auto got = requests(c);
    while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
      got = requests(c);
    }
    return got;
  }
  std::optional<std::size_t> before_first_answer(std::size_t c) {
    std::lock_guard lock(mu);
    return connections.at(c).before_first_answer;
  }
  bool wait_closed(std::size_t c) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mu);
        if (c < connections.size() && connections[c].closed) return true;
      }
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
};

template <typename T>
asio::awaitable<T> on(net::TlsStream& s, asio::awaitable<T> op) {
  return net::on_connection_strand(s, std::move(op));
}

inline asio::awaitable<std::error_code> write_some_bytes(net::TlsStream& s,
                                                         std::span<const std::uint8_t> b) {
  std::error_code ec;
  co_await asio::async_write(s, asio::buffer(b.data(), b.size()),
                             asio::redirect_error(asio::use_awaitable, ec));
  co_return ec;
}
inline asio::awaitable<std::size_t> read_some_bytes(net::TlsStream& s, std::span<std::uint8_t> b,
                                                    std::error_code& ec) {
  co_return co_await s.async_read_some(asio::buffer(b.data(), b.size()),
                                       asio::redirect_error(asio::use_awaitable, ec));
}
inline asio::awaitable<bool> close_end(net::TlsStream& s) {
  std::error_code ignored;
  s.lowest_layer().close(ignored);
  co_return true;
}
inline asio::awaitable<bool> shut_sending(net::TlsStream& s) {
  std::error_code ignored;
  s.lowest_layer().shutdown(tcp::socket::shutdown_send, ignored);
  co_return true;
}

// The pull's frames to the serving end, each noted on the way.
inline asio::awaitable<void> pass_requests(std::shared_ptr<Recorder> rec, std::size_t index,
                                           Stream from, Stream to) {
  for (;;) {
    auto read = co_await on(*from, net::read_data_message(*from));
    if (!read || !*read) break;
    if (const auto* r = std::get_if<proto::DataRequest>(&**read)) {
      std::lock_guard lock(rec->mu);
      rec->connections[index].requests.push_back(*r);
    }
    auto sent = co_await on(*to, net::send_data_message(*to, **read));
    if (!sent) break;
  }
  {
    std::lock_guard lock(rec->mu);
    rec->connections[index].closed = true;
  }
  co_await on(*to, shut_sending(*to));
}

// The serving end's bytes back to the pull, unlooked at.
inline asio::awaitable<void> pass_answers(std::shared_ptr<Recorder> rec, std::size_t index,
                                          Stream from, Stream to) {
  std::vector<std::uint8_t> buffer(65'536);
  bool first = true;
  for (;;) {
    std::error_code ec;
    const auto n = co_await on(*from, read_some_bytes(*from, buffer, ec));
    if (ec) break;
    if (first) {
      first = false;
      // Held back (5 s at most) until the pull has sent what it sends at once.
      asio::steady_timer timer(co_await asio::this_coro::executor);
      const auto give_up = std::chrono::steady_clock::now() + 5s;
      for (;;) {
        {
          std::lock_guard lock(rec->mu);
          auto& c = rec->connections[index];
          if (c.requests.size() >= rec->hold_answers_until ||
              std::chrono::steady_clock::now() > give_up) {
            c.before_first_answer = c.requests.size();
            break;
          }
        }
        timer.expires_after(1ms);
        co_await timer.async_wait(asio::use_awaitable);
      }
    }
    if (co_await on(*to, write_some_bytes(*to, std::span(buffer).first(n)))) break;
  }
  co_await on(*to, close_end(*to));
}

inline asio::awaitable<void> serve_end(Stream s, std::shared_ptr<files::OfferQueue> offers) {
  (void)co_await on(*s, serve_offer_requests(*s, std::move(offers)));
  co_await on(*s, close_end(*s));
}

inline asio::awaitable<void> run_script(std::shared_ptr<Recorder> rec, std::size_t index, Stream s,
                                        Script script) {
  co_await on(*s, script(*s));
  co_await on(*s, close_end(*s));
  std::lock_guard lock(rec->mu);
  rec->connections[index].closed = true;
}

// A script's helpers, run on the script's stream.
inline asio::awaitable<std::optional<proto::DataRequest>> next_request(net::TlsStream& s) {
  auto read = co_await net::read_data_message(s);
  if (!read || !*read) co_return std::nullopt;
  if (const auto* r = std::get_if<proto::DataRequest>(&**read)) co_return *r;
  co_return std::nullopt;
}
// Reads until the pull drops the connection.
inline asio::awaitable<void> until_dropped(net::TlsStream& s) {
  for (;;) {
    auto request = co_await next_request(s);
    if (!request) break;
  }
}

class PullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    auto made = new_daemon_state("alpha");
    ASSERT_TRUE(made);
    state_ = share_state(std::move(*made));
  }
  // The pull ends with its last requester, its connections with it; nothing
  // may still sleep on the clock when the clock goes.
  void TearDown() override {
    requester_.reset();
    EXPECT_TRUE(rt_.wind_down(std::chrono::milliseconds(10'000)));
  }

  struct Entry {
    std::string name;
    std::optional<std::size_t> size;  // none: a folder
    bool inline_bytes = false;
  };
  // Writes the files of `entries` and offers them; the content lists them.
  void make_copy(const std::vector<Entry>& entries) {
    std::vector<files::OfferedFile> offered;
    unsigned seed = 1;
    for (const auto& e : entries) {
      proto::ClipboardFile f{e.name, std::nullopt, std::nullopt};
      if (!e.size) {
        offered.push_back({std::nullopt});
        sources_.emplace_back();
      } else {
        auto bytes = pattern(*e.size, seed++);
        const auto path = files_.path() / e.name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        f.size = bytes.size();
        if (e.inline_bytes) f.contents = bytes;
        offered.push_back({path});
        sources_.push_back(std::move(bytes));
      }
      content_.files.push_back(std::move(f));
    }
    std::lock_guard lock(offers_->mu);
    content_.offer = *files::add_offer(*offers_, std::move(offered));
  }
  // `n` files of `size` bytes each.
  void make_files(std::size_t n, std::size_t size) {
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < n; ++i) entries.push_back({"f" + std::to_string(i), size});
    make_copy(entries);
  }

  DataConnector connector() {
    return [rec = recorder_, offers = offers_, ex = rt_.executor(), server = server_identity_,
            client =
                client_identity_]() -> asio::awaitable<Result<std::unique_ptr<net::TlsStream>>> {
      std::optional<Script> script;
      std::size_t index = 0;
      {
        std::lock_guard lock(rec->mu);
        index = rec->connections.size();
        rec->connections.emplace_back();
        if (!rec->scripts.empty()) {
          script = std::move(rec->scripts.front());
          rec->scripts.pop_front();
        }
      }
      auto ends = co_await velkaro::testing::connect_tls_ends(ex, *server, *client);
      if (script) {
        asio::co_spawn(ex, run_script(rec, index, ends.server, std::move(*script)), asio::detached);
      } else {
        auto inner = co_await velkaro::testing::connect_tls_ends(ex, *server, *client);
        Stream relay_end = std::move(inner.client);
        asio::co_spawn(ex, serve_end(inner.server, offers), asio::detached);
        asio::co_spawn(ex, pass_requests(rec, index, ends.server, relay_end), asio::detached);
        asio::co_spawn(ex, pass_answers(rec, index, relay_end, ends.server), asio::detached);
      }
      co_return std::move(ends.client);
    };
  }

  void start() {
    auto started = start_pull(rt_.executor(), content_, connector(), events_, state_, clock_);
    ASSERT_TRUE(started) << started.error().text();
    requester_.emplace(std::move(*started));
  }

  PullReply read(std::uint32_t file, std::uint64_t offset, std::uint64_t count) {
    return pull_range_blocking(*requester_, file, offset, count);
  }
  // A whole file read from `from` in pieces, as a pasting program reads it.
  Result<Bytes> read_file(std::uint32_t file, std::size_t piece, std::uint64_t from = 0) {
    Bytes all;
    for (std::uint64_t offset = from;;) {
      auto got = read(file, offset, piece);
      if (!got) return std::unexpected(std::move(got.error()));
      if (got->empty()) return all;
      offset += got->size();
      all.insert(all.end(), got->begin(), got->end());
    }
  }
  Bytes slice(std::uint32_t file, std::size_t from, std::size_t n) const {
    const auto& s = sources_.at(file);
    return Bytes(s.begin() + static_cast<std::ptrdiff_t>(from),
                 s.begin() + static_cast<std::ptrdiff_t>(std::min(s.size(), from + n)));
  }

  // The notices sent so far.
  std::vector<std::string> notices() {
    for (;;) {
      auto e = notices_rx_.try_receive();
      if (!e) break;
      if (const auto* n = std::get_if<ipc::messages::event::Notice>(&*e)) {
        seen_notices_.push_back(n->title + " | " + n->body);
      }
    }
    return seen_notices_;
  }
  // The log ring's entries as "<level> <source> <message>".
  std::vector<std::string> ring() { return log_ring_lines(rt_, state_); }
  // Waits until the ring holds `n` entries.
  std::vector<std::string> ring_of(std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    auto entries = ring();
    while (entries.size() < n && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
      entries = ring();
    }
    return entries;
  }
  void wait_for_sleepers(std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (clock_.sleepers() < n && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_GE(clock_.sleepers(), n);
  }

  velkaro::testing::TempDir config_;
  velkaro::testing::TempDir files_;
  runtime::ManualClock clock_;
  runtime::Runtime rt_{4};
  SharedState state_;
  EventSender events_ = runtime::broadcast_channel<ipc::messages::IpcEvent>(1024);
  runtime::BroadcastReceiver<ipc::messages::IpcEvent> notices_rx_ = events_.subscribe();
  std::vector<std::string> seen_notices_;
  std::shared_ptr<const security::LocalIdentity> server_identity_ = shared_identity("server");
  std::shared_ptr<const security::LocalIdentity> client_identity_ = shared_identity("client");
  std::shared_ptr<files::OfferQueue> offers_ = std::make_shared<files::OfferQueue>();
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  proto::ClipboardContent content_;
  std::vector<Bytes> sources_;
  std::optional<PullRequester> requester_;

 private:
  // Keys take a while to make; every test shares the same two.
  static std::shared_ptr<const security::LocalIdentity> shared_identity(const std::string& name) {
    static std::mutex mu;
    static std::map<std::string, std::shared_ptr<const security::LocalIdentity>> made;
    std::lock_guard lock(mu);
    auto& id = made[name];
    if (!id) id = velkaro::testing::fresh_identity(name);
    return id;
  }
};

}  // namespace velkaro::daemon::transfer::pull_test
