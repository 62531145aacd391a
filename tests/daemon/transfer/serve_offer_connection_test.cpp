#include "daemon/transfer/serve_offer_connection.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/use_future.hpp>

#include "../network/data_stream_calls.hpp"
#include "../network/tls_pair.hpp"
#include "core/protocol/message.hpp"
#include "daemon/network/handshake.hpp"
#include "daemon/network/version_exchange.hpp"
#include "daemon/transfer/serve_offers.hpp"
#include "file_job_fault.hpp"
#include "log_lines.hpp"
#include "runtime/task_set.hpp"
#include "task_wait.hpp"
#include "temp_dir.hpp"
#include "test_files.hpp"

namespace velkaro::daemon::transfer {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
namespace proto = core::protocol;
namespace net = network;
using Bytes = std::vector<std::uint8_t>;
using velkaro::testing::data_frame;
using velkaro::testing::fresh_identity;
using velkaro::testing::shifting_pattern;
using velkaro::testing::write_file;

constexpr std::uint64_t kToken = 0xA1B2C3D4E5F60718;
constexpr core::MachineId kMachine = 5;

// The server's end of a serving connection, as the server's session takes it.
struct Accepted {
  std::unique_ptr<net::TlsStream> stream;
  std::optional<proto::Message> first;  // none: the client left before a frame
};

asio::awaitable<Accepted> accept_one(tcp::acceptor& acceptor,
                                     std::shared_ptr<const security::LocalIdentity> identity) {
  Accepted a;
  tcp::socket socket(co_await asio::this_coro::executor);
  co_await acceptor.async_accept(socket, asio::use_awaitable);
  const net::Report no_report;
  if (!co_await net::serve_version_handshake(socket, "client", no_report)) co_return a;
  a.stream = std::make_unique<net::TlsStream>(std::move(socket), *identity->server_tls);
  co_await a.stream->async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
  auto frame = co_await net::read_frame(*a.stream, 1, net::kMaxFrameLength);
  if (frame.kind != net::FrameRead::kFrame) co_return a;
  auto message = proto::decode_message(frame.payload);
  if (message) a.first = std::move(*message);
  co_return a;
}

// A client's serving task against a server played by the test over real
// loopback TLS. The client offers one copy: a 600,000-byte file, a folder,
// an empty file and a small file.
class ServeOfferConnectionTest : public ::testing::Test,
                                 protected velkaro::testing::DataStreamCalls {
 protected:
  void SetUp() override {
    big_ = shifting_pattern(600'000);
    write_file(dir_.path() / "big.bin", big_);
    write_file(dir_.path() / "empty", {});
    write_file(dir_.path() / "small.txt", shifting_pattern(100));
    std::filesystem::create_directory(dir_.path() / "folder");
    std::lock_guard lock(offers_->mu);
    offer_ = *files::add_offer(*offers_, {{dir_.path() / "big.bin"},
                                          {std::nullopt},
                                          {dir_.path() / "empty"},
                                          {dir_.path() / "small.txt"}});
  }

  // Starts the serving task for `token`, pinned to `pinned`, and takes its
  // connection as the server does.
  Accepted start(std::string pinned) {
    auto accepting = asio::co_spawn(net::new_connection_strand(rt_.executor()),
                                    accept_one(acceptor_, server_), asio::use_future);
    net::DataTarget target{std::move(pinned), acceptor_.local_endpoint(), client_, kMachine};
    task_ = runtime::spawn_task(rt_.executor(), serve_offer_connection(target, offers_, kToken),
                                "serve offer");
    if (accepting.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the serving task did not connect";
      throw std::runtime_error("no connection");
    }
    return accepting.get();
  }
  net::TlsStream& serving() {
    accepted_ = start(server_->fingerprint);
    EXPECT_EQ(accepted_.first, proto::Message(proto::DataOpen{kMachine, proto::DataServe{kToken}}));
    return *accepted_.stream;
  }
  bool task_ended() { return velkaro::testing::finishes_within(task_, 5s); }
  std::vector<std::string> serving_lines() const {
    std::vector<std::string> out;
    for (const auto& line : log_.lines()) {
      if (line.find("Serving files to the server") != line.npos) out.push_back(line);
    }
    return out;
  }
  static std::string line(std::string_view error) {
    return "debug Serving files to the server: " + std::string(error);
  }
  proto::DataMessage refused(std::string reason) { return proto::DataRefused{std::move(reason)}; }

  velkaro::testing::TempDir dir_;
  velkaro::testing::LogLines log_;
  std::shared_ptr<const security::LocalIdentity> server_ = fresh_identity("server");
  std::shared_ptr<const security::LocalIdentity> client_ = fresh_identity("client");
  tcp::acceptor acceptor_{rt_.io(), {asio::ip::address_v4::loopback(), 0}};
  std::shared_ptr<files::OfferQueue> offers_ = std::make_shared<files::OfferQueue>();
  std::uint64_t offer_ = 0;
  Bytes big_;
  Accepted accepted_;
  runtime::TaskHandle task_;
};

TEST_F(ServeOfferConnectionTest, AnswersRequestsInTurnAndGoesOnAfterEachRefusal) {
  auto& s = serving();
  // Sent ahead of their answers, as a pulling machine does.
  request(s, {offer_, 0, 100'000, 600'000});
  request(s, {offer_, 2, 0, 0});
  request(s, {offer_, 0, 600'000, 600'000});
  ASSERT_EQ(answer(s), proto::DataMessage{proto::DataReady{500'000}});
  EXPECT_EQ(read_bytes(s, 500'000), Bytes(big_.begin() + 100'000, big_.end()));
  // No bytes follow a Ready of length 0: the next answer comes right after.
  EXPECT_EQ(answer(s), proto::DataMessage{proto::DataReady{0}});
  EXPECT_EQ(answer(s), proto::DataMessage{proto::DataReady{0}});

  const auto gone = refused(std::string(kNoLongerOffered));
  struct Case {
    std::string name;
    proto::DataRequest request;
    proto::DataMessage answer;
  };
  const Case cases[] = {
      {"unknown offer", {offer_ + 1, 0, 0, 600'000}, gone},
      {"index past the list", {offer_, 4, 0, 100}, gone},
      {"folder entry", {offer_, 1, 0, 0}, gone},
      {"offset one past the size",
       {offer_, 0, 600'001, 600'000},
       refused("big.bin changed since it was copied")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request(s, c.request);
    EXPECT_EQ(answer(s), c.answer);
    // The connection goes on: a valid request is served next.
    request(s, {offer_, 0, 599'990, 600'000});
    ASSERT_EQ(answer(s), proto::DataMessage{proto::DataReady{10}});
    EXPECT_EQ(read_bytes(s, 10), Bytes(big_.end() - 10, big_.end()));
  }

  // The files as they are when asked for, not as they were copied.
  const auto small = dir_.path() / "small.txt";
  std::filesystem::resize_file(small, 101);
  request(s, {offer_, 3, 0, 100});
  EXPECT_EQ(answer(s), refused("small.txt changed since it was copied"));
  std::filesystem::resize_file(small, 99);
  request(s, {offer_, 3, 0, 100});
  EXPECT_EQ(answer(s), refused("small.txt changed since it was copied"));
  write_file(small, shifting_pattern(100));
  request(s, {offer_, 3, 0, 100});
  ASSERT_EQ(answer(s), proto::DataMessage{proto::DataReady{100}});
  EXPECT_EQ(read_bytes(s, 100), shifting_pattern(100));

  // Four newer copies push this one out of the queue.
  for (int i = 0; i < 4; ++i) {
    std::lock_guard lock(offers_->mu);
    files::add_offer(*offers_, {{small}});
  }
  request(s, {offer_, 0, 0, 600'000});
  EXPECT_EQ(answer(s), gone);

  // The server closes between two frames: a quiet end.
  shut_sending_half(s);
  EXPECT_TRUE(closed(s));
  EXPECT_TRUE(task_ended());
  EXPECT_EQ(serving_lines(), std::vector<std::string>{});
}

TEST_F(ServeOfferConnectionTest, EndsOnFramesNoServerSends) {
  Bytes too_long = {0x00, 0x01, 0x00, 0x01};  // 65,537
  too_long.resize(too_long.size() + 100, 0);
  struct Case {
    std::string name;
    Bytes wire;
    std::string error;  // empty: a quiet end, no line at all
  };
  const Case cases[] = {
      {"a Ready", data_frame(proto::DataReady{5}),
       "unexpected Ready { length: 5 } on a serving connection"},
      {"a Refused", data_frame(proto::DataRefused{"x"}),
       "unexpected Refused { reason: \"x\" } on a serving connection"},
      {"a frame over the bound", too_long, "a data frame of 65537 bytes"},
      {"a close after 2 length bytes", {0x00, 0x00}, ""},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& s = serving();
    send(s, c.wire, /*may_fail=*/true);
    if (c.error.empty()) {
      shut_sending_half(s);
    } else {
      lines.push_back(line(c.error));
    }
    EXPECT_TRUE(closed(s));
    EXPECT_TRUE(task_ended());
    if (!c.error.empty()) {
      EXPECT_TRUE(log_.wait_for(lines.back()));
    }
    EXPECT_EQ(serving_lines(), lines);
  }
}

TEST_F(ServeOfferConnectionTest, SendsExactlyTheAnnouncedBytesOfAFileThatChangesMeanwhile) {
  const auto path = dir_.path() / "long.bin";
  constexpr std::uint64_t kSize = 64ull << 20;
  { std::ofstream(path, std::ios::binary); }
  std::filesystem::resize_file(path, kSize);
  std::uint64_t offer = 0;
  {
    std::lock_guard lock(offers_->mu);
    offer = *files::add_offer(*offers_, {{path}, {dir_.path() / "empty"}});
  }
  auto& s = serving();

  // Grown after the Ready: the bytes beyond the announced length stay home,
  // and the next answer follows the last announced byte.
  request(s, {offer, 0, kSize - 1'000'000, kSize});
  ASSERT_EQ(answer(s), proto::DataMessage{proto::DataReady{1'000'000}});
  std::filesystem::resize_file(path, kSize + 4096);
  EXPECT_EQ(read_bytes(s, 1'000'000).size(), 1'000'000u);
  request(s, {offer, 1, 0, 0});
  EXPECT_EQ(answer(s), proto::DataMessage{proto::DataReady{0}});

  // Cut short after the Ready: what is left is sent, then the task ends.
  constexpr std::uint64_t kLeft = 16ull << 20;
  std::filesystem::resize_file(path, kSize);
  request(s, {offer, 0, 0, kSize});
  ASSERT_EQ(answer(s), proto::DataMessage{proto::DataReady{kSize}});
  // The task is held back by the socket buffers, far below 16 MiB.
  std::filesystem::resize_file(path, kLeft);
  EXPECT_EQ(read_bytes(s, kSize).size(), kLeft);
  EXPECT_TRUE(task_ended());
  EXPECT_EQ(serving_lines(), std::vector<std::string>{line(kFileBecameShorter)});
}

TEST_F(ServeOfferConnectionTest, AReadThatFailsInTheMiddleOfAFileNamesTheFile) {
  const auto path = dir_.path() / "a.bin";
  const auto bytes = shifting_pattern(3 * kServeBufferSize);
  write_file(path, bytes);
  std::uint64_t offer = 0;
  {
    std::lock_guard lock(offers_->mu);
    offer = *files::add_offer(*offers_, {{path}});
  }
  auto& s = serving();
  {
    // The first block is read before the Ready: its failure is a refusal,
    // and the connection goes on.
    const velkaro::testing::FileJobFaultGuard fault(FileJob::read, 1);
    request(s, {offer, 0, 0, bytes.size()});
    EXPECT_EQ(answer(s), refused("a.bin cannot be read: background task failed"));
  }
  // The second block's read does not complete on the blocking pool.
  const velkaro::testing::FileJobFaultGuard fault(FileJob::read, 2);
  request(s, {offer, 0, 0, bytes.size()});
  ASSERT_EQ(answer(s), proto::DataMessage{proto::DataReady{bytes.size()}});
  // What was read before the failure arrives; after it, nothing.
  EXPECT_EQ(read_bytes(s, bytes.size()), Bytes(bytes.begin(), bytes.begin() + kServeBufferSize));
  EXPECT_TRUE(task_ended());
  EXPECT_EQ(serving_lines(),
            std::vector<std::string>{line("a.bin cannot be read: background task failed")});
}

TEST_F(ServeOfferConnectionTest, OpensNothingOnAServerItCannotTrust) {
  // Another key than the one pinned on the input connection: the connection
  // is left before anything is sent on it.
  auto other = start(fresh_identity("another server")->fingerprint);
  EXPECT_EQ(other.first, std::nullopt);
  EXPECT_TRUE(task_ended());
  EXPECT_EQ(serving_lines(), std::vector<std::string>{line(net::kDifferentDataKey)});

  // No server at all: the connection's own error.
  const auto address = acceptor_.local_endpoint();
  acceptor_.close();
  net::DataTarget target{server_->fingerprint, address, client_, kMachine};
  task_ = runtime::spawn_task(rt_.executor(), serve_offer_connection(target, offers_, kToken),
                              "serve offer");
  EXPECT_TRUE(task_ended());
  // The system's own text, which differs between systems.
  const auto refused_line =
      line(asio::error::make_error_code(asio::error::connection_refused).message());
  EXPECT_TRUE(log_.wait_for(refused_line));
}

}  // namespace
}  // namespace velkaro::daemon::transfer
