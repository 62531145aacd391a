#pragma once
// The server's data connections in process: real sessions behind a loopback
// acceptor, real TLS clients opened as the daemon opens them, client
// machines registered with a link whose frames the test reads, and a driven
// clock for the relay's wait.

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/read.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include "../network/data_stream_calls.hpp"
#include "../network/tls_pair.hpp"
#include "core/protocol/message.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/network/data_channel.hpp"
#include "daemon/network/deadline.hpp"
#include "daemon/network/peer_link.hpp"
#include "daemon/service/server_session.hpp"
#include "log_lines.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_set.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::service::data_test {

using namespace std::chrono_literals;
using asio::ip::tcp;
namespace proto = core::protocol;
namespace net = network;
using Bytes = std::vector<std::uint8_t>;
using Stream = std::unique_ptr<net::TlsStream>;

using velkaro::testing::data_frame;
using velkaro::testing::framed;

// The frames a client's link carried, as the client would read them.
struct LinkFrames {
  std::mutex mu;
  std::vector<proto::Message> messages;

  std::optional<proto::ServeOfferMessage> serve_offer(std::size_t nth = 0) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mu);
        std::size_t seen = 0;
        for (const auto& m : messages) {
          if (const auto* s = std::get_if<proto::ServeOfferMessage>(&m)) {
            if (seen++ == nth) return *s;
          }
        }
      }
      std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
  }
};

class RecordingLinkStream final : public net::LinkStream {
 public:
  explicit RecordingLinkStream(std::shared_ptr<LinkFrames> frames) : frames_(std::move(frames)) {}
  asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override {
    auto message = proto::decode_message(bytes.subspan(4));
    std::lock_guard lock(frames_->mu);
    if (message) frames_->messages.push_back(std::move(*message));
    co_return Result<void>{};
  }
  void cancel() override {}

 private:
  std::shared_ptr<LinkFrames> frames_;
};

struct Machine {
  std::shared_ptr<const security::LocalIdentity> identity;
  MachineId id = 0;
  std::shared_ptr<LinkFrames> frames = std::make_shared<LinkFrames>();
  std::optional<net::PeerLink> link;
};

class DataConnectionTest : public ::testing::Test, protected velkaro::testing::DataStreamCalls {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    auto made = new_daemon_state("alpha");
    ASSERT_TRUE(made);
    made->identity = server_identity_;
    state_ = share_state(std::move(*made));
    acceptor_.open(tcp::v4());
    acceptor_.bind({asio::ip::address_v4::loopback(), 0});
    acceptor_.listen();
  }
  void TearDown() override {
    for (auto& s : sessions_) s.abort();
  }

  std::shared_ptr<files::OfferQueue> own_offers() {
    return rt_.block_on([](SharedState s) -> asio::awaitable<std::shared_ptr<files::OfferQueue>> {
      auto guard = co_await s->read();
      co_return guard->offers;
    }(state_));
  }

  Machine machine(MachineId id, bool registered = true) {
    Machine m;
    m.identity = velkaro::testing::fresh_identity("machine " + std::to_string(id));
    m.id = id;
    if (registered) register_machine(m, m.identity->fingerprint);
    return m;
  }
  void register_machine(Machine& m, const std::string& fingerprint) {
    m.link.emplace(net::spawn_link(net::new_connection_strand(rt_.executor()),
                                   std::make_unique<RecordingLinkStream>(m.frames)));
    network::ClientEntry entry{client_peer_id(m.id), "machine", fingerprint,
                               net::link_handle_clone(*m.link)};
    rt_.block_on(
        [](network::ClientTable t, MachineId id, network::ClientEntry e) -> asio::awaitable<void> {
          auto table = co_await t->lock();
          table->insert_or_assign(id, std::move(e));
        }(clients_, m.id, std::move(entry)));
  }
  void unregister(MachineId id) {
    rt_.block_on([](network::ClientTable t, MachineId id) -> asio::awaitable<void> {
      auto table = co_await t->lock();
      table->erase(id);
    }(clients_, id));
  }
  void record_owner(std::uint64_t offer, MachineId owner) {
    std::lock_guard lock(share_->mu);
    share_->offer_owners[offer] = owner;
  }
  std::size_t waiting_tokens() {
    std::lock_guard lock(share_->mu);
    return share_->serve_waiters.size();
  }

  // Opens a data connection as `m` and has the server's session take it.
  Stream open(const Machine& m, proto::DataPurpose purpose, MachineId as = ~0ull) {
    net::DataTarget target{server_identity_->fingerprint, acceptor_.local_endpoint(), m.identity,
                           as == ~0ull ? m.id : as};
    auto connecting = asio::co_spawn(rt_.executor(), net::connect_data_channel(target, purpose),
                                     asio::use_future);
    serve_one();
    auto stream = connecting.get();
    EXPECT_TRUE(stream) << stream.error().text();
    if (!stream) throw std::runtime_error("no data connection");
    return std::move(*stream);
  }
  void serve_one() {
    auto socket = std::make_unique<tcp::socket>(net::new_connection_strand(rt_.executor()));
    acceptor_.accept(*socket);
    const auto peer = socket->remote_endpoint();
    auto [tx, rx] = runtime::unbounded_queue<clipboard::ServerClipboardEvent>();
    clipboard_rx_.push_back(std::move(rx));
    auto ex = socket->get_executor();
    ServerSessionInputs in{std::move(socket), peer, state_, events_,
                           snapshot_,         tx,   share_, &clock_};
    sessions_.push_back(runtime::spawn_task(
        ex,
        [](ServerSessionInputs in,
           std::shared_ptr<std::atomic<int>> ended) -> asio::awaitable<void> {
          (void)co_await serve_client(std::move(in));
          ++*ended;
        }(std::move(in), ended_),
        "session"));
  }
  // Waits until `n` sessions have ended.
  bool sessions_ended(int n) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ended_->load() < n && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    return ended_->load() >= n;
  }
  void wait_for_sleepers() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (clock_.sleepers() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_GT(clock_.sleepers(), 0u);
  }

  std::string address_of(net::TlsStream& s) {
    return net::socket_address_text(s.lowest_layer().local_endpoint());
  }
  std::string line_for(net::TlsStream& s, std::string_view error) {
    return "debug Data connection from " + address_of(s) + ": " + std::string(error);
  }
  bool has_data_line() const { return log_.has("Data connection from"); }
  std::vector<std::string> ring_texts() {
    return rt_.block_on([](SharedState s) -> asio::awaitable<std::vector<std::string>> {
      auto guard = co_await s->read();
      std::vector<std::string> out;
      for (const auto& e : guard->log) out.push_back(e.level + " " + e.message);
      co_return out;
    }(state_));
  }

  velkaro::testing::TempDir config_;
  velkaro::testing::TempDir files_;
  velkaro::testing::LogLines log_;
  runtime::ManualClock clock_;
  std::shared_ptr<const security::LocalIdentity> server_identity_ =
      velkaro::testing::fresh_identity("alpha");
  SharedState state_;
  EventSender events_ = runtime::broadcast_channel<ipc::messages::IpcEvent>(1024);
  StatusSnapshot snapshot_ = std::make_shared<runtime::RwLock<ipc::records::DaemonStatus>>();
  network::ClientTable clients_ = network::new_client_table();
  std::shared_ptr<clipboard::ClipboardShare> share_ = clipboard::new_clipboard_share(clients_);
  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  std::vector<runtime::TaskHandle> sessions_;
  std::vector<clipboard::ServerClipboardReceiver> clipboard_rx_;
  std::shared_ptr<std::atomic<int>> ended_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace velkaro::daemon::service::data_test
