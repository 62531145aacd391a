#include "daemon/network/data_channel.hpp"
#include "daemon/network/data_stream.hpp"

#include <array>
#include <span>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include "async_test.hpp"
#include "daemon/network/handshake.hpp"
#include "daemon/network/hello_exchange.hpp"
#include "daemon/network/version_exchange.hpp"
#include "tls_pair.hpp"
#include "wire_frames.hpp"

namespace velkaro::daemon::network {
namespace {

namespace proto = core::protocol;
using Bytes = std::vector<std::uint8_t>;
using tcp = asio::ip::tcp;
using velkaro::testing::framed;
using velkaro::testing::fresh_identity;
using velkaro::testing::length_only;
using velkaro::testing::run_to_end;

// A server that admits one data connection and hands back the raw payload
// of its first frame (empty when none came).
asio::awaitable<Bytes> accept_data_connection(tcp::acceptor& acceptor,
                                              const security::LocalIdentity& identity) {
  TlsStream stream(co_await acceptor.async_accept(asio::use_awaitable), *identity.server_tls);
  const Report no_report;
  if (!co_await serve_version_handshake(stream.next_layer(), "client", no_report))
    co_return Bytes{};
  co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
  auto frame = co_await read_frame(stream, 1, kMaxFrameLength);
  co_return frame.payload;
}

struct DataServer {
  asio::io_context io;
  std::shared_ptr<const security::LocalIdentity> server = fresh_identity("server");
  std::shared_ptr<const security::LocalIdentity> client = fresh_identity("client");
  tcp::acceptor acceptor{io, {asio::ip::address_v4::loopback(), 0}};
  DataTarget target(std::string fingerprint) {
    return DataTarget{std::move(fingerprint), acceptor.local_endpoint(), client, 5};
  }
};

TEST(ConnectDataChannelTest, WritesTheDataOpenOfTheTargetsMachineAndPurpose) {
  DataServer s;
  auto first =
      asio::co_spawn(s.io, accept_data_connection(s.acceptor, *s.server), asio::use_future);
  auto stream =
      run_to_end(s.io, connect_data_channel(s.target(s.server->fingerprint), proto::DataFetch{7}));
  ASSERT_TRUE(stream) << stream.error().text();
  s.io.restart();
  while (first.wait_for(std::chrono::seconds(0)) != std::future_status::ready) s.io.run_one();
  EXPECT_EQ(first.get(),
            (Bytes{0x82, 0x0D, 0x81, 0xA2, 0x00, 0x05, 0x01, 0x82, 0x00, 0xA1, 0x00, 0x07}));
}

TEST(ConnectDataChannelTest, AServerWithAnotherKeyIsLeftBeforeTheDataOpen) {
  DataServer s;
  auto first =
      asio::co_spawn(s.io, accept_data_connection(s.acceptor, *s.server), asio::use_future);
  auto other = fresh_identity("another server");
  auto stream =
      run_to_end(s.io, connect_data_channel(s.target(other->fingerprint), proto::DataServe{9}));
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().text(), kDifferentDataKey);
  s.io.restart();
  while (first.wait_for(std::chrono::seconds(0)) != std::future_status::ready) s.io.run_one();
  EXPECT_TRUE(first.get().empty());
}

TEST(ConnectDataChannelTest, AServerThatIsGoneFailsWithTheSystemsText) {
  DataServer s;
  auto target = s.target(s.server->fingerprint);
  s.acceptor.close();
  auto stream = run_to_end(s.io, connect_data_channel(target, proto::DataFetch{1}));
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().text(), std::make_error_code(std::errc::connection_refused).message());
}

Bytes padded(Bytes payload, std::size_t size) {
  payload.resize(size, 0);
  return payload;
}

// Bytes on the wire, then the end of the stream; what the reader makes of them.
struct ReadCase {
  std::string name;
  Bytes wire;
  std::vector<proto::DataMessage> messages;  // read in order before the outcome
  std::string error;                         // empty: a quiet end
};
class ReadDataMessageTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadDataMessageTest, ReadsFramesUntilTheEndOrAFailure) {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  tcp::socket writer(io);
  writer.connect(acceptor.local_endpoint());
  tcp::socket reader = acceptor.accept();
  asio::write(writer, asio::buffer(GetParam().wire));
  writer.shutdown(tcp::socket::shutdown_send);
  std::vector<proto::DataMessage> got;
  std::string error;
  for (int i = 0; i < 10; ++i) {
    auto r = run_to_end(io, read_data_message(reader));
    if (!r) {
      error = r.error().text();
      break;
    }
    if (!*r) break;
    got.push_back(**r);
  }
  EXPECT_EQ(got, GetParam().messages);
  EXPECT_EQ(error, GetParam().error);
}

const Bytes kRefusedX{0x82, 0x02, 0xA1, 0x00, 0x61, 0x78};
const Bytes kReady0{0x82, 0x01, 0xA1, 0x00, 0x00};

Bytes counting(std::size_t size, unsigned seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return b;
}

// The server's session reads a data connection's opening frame with the TLS
// stream's own reads, which may take in what the peer sent right behind it;
// the data phase then goes on through DataStream. Nothing may be lost at the
// hand-over, in either direction, and the peer's end without a closing alert
// still reads as the end between frames.
TEST(DataStreamTest, TakesOverBehindTheStreamsOwnReadsAndLosesNothing) {
  asio::io_context io;
  auto pair = velkaro::testing::make_tls_pair(io);
  const Bytes opening{0x82, 0x01, 0xA1, 0x00, 0x05};
  const Bytes there = counting(1 << 20, 3);
  const Bytes back = counting(700'001, 9);
  Bytes wire = framed(opening);
  const Bytes refused = framed(kRefusedX);
  wire.insert(wire.end(), refused.begin(), refused.end());
  wire.insert(wire.end(), there.begin(), there.end());
  const Bytes ready = framed(kReady0);
  wire.insert(wire.end(), ready.begin(), ready.end());

  auto peer = [&]() -> asio::awaitable<Bytes> {
    co_await asio::async_write(*pair.client, asio::buffer(wire), asio::use_awaitable);
    Bytes got(back.size());
    co_await asio::async_read(*pair.client, asio::buffer(got), asio::use_awaitable);
    pair.client->next_layer().shutdown(tcp::socket::shutdown_send);
    co_return got;
  };
  auto from_peer = asio::co_spawn(io, peer(), asio::use_future);

  auto session = [&]() -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> seen;
    auto first = co_await read_frame(*pair.server, 1, kMaxFrameLength);
    seen.push_back(first.payload == opening ? "opening" : "another opening");
    DataStream data(*pair.server);
    auto message = co_await read_data_message(data);
    seen.push_back(message && *message && **message == proto::DataMessage{proto::DataRefused{"x"}}
                       ? "refused"
                       : "another message");
    Bytes got(there.size());
    co_await asio::async_read(data, asio::buffer(got), asio::use_awaitable);
    seen.push_back(got == there ? "bytes" : "other bytes");
    message = co_await read_data_message(data);
    seen.push_back(message && *message && **message == proto::DataMessage{proto::DataReady{0}}
                       ? "ready"
                       : "another message");
    co_await asio::async_write(data, asio::buffer(back), asio::use_awaitable);
    message = co_await read_data_message(data);
    seen.push_back(!message ? message.error().text() : *message ? "a message" : "the end");
    co_return seen;
  };
  const auto seen = run_to_end(io, session());
  EXPECT_EQ(seen, (std::vector<std::string>{"opening", "refused", "bytes", "ready", "the end"}));
  ASSERT_EQ(from_peer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(from_peer.get(), back);
}

// Bytes whose records have come are read at once, without a wait; the
// frames and bytes read so are the ones sent, in order, and the reads that
// must wait for the socket go on where the ones without a wait stopped.
TEST(DataStreamTest, ReadsWhatHasComeAtOnceAndTheRestByWaiting) {
  asio::io_context io;
  auto pair = velkaro::testing::make_tls_pair(io);
  const Bytes bytes = counting(300'000, 5);
  Bytes wire = framed(kRefusedX);
  wire.insert(wire.end(), bytes.begin(), bytes.end());
  const Bytes ready = framed(kReady0);
  wire.insert(wire.end(), ready.begin(), ready.end());

  auto session = [&]() -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> seen;
    DataStream server(*pair.server);
    DataStream client(*pair.client);
    std::array<std::uint8_t, 16> scratch{};
    seen.push_back(server.read_now(scratch) == 0 ? "nothing yet" : "bytes from nowhere");
    auto write = [&]() -> asio::awaitable<void> {
      co_await asio::async_write(client, asio::buffer(wire), asio::use_awaitable);
    };
    asio::co_spawn(io, write(), asio::detached);
    auto message = co_await read_data_message(server);
    seen.push_back(message && *message && **message == proto::DataMessage{proto::DataRefused{"x"}}
                       ? "refused"
                       : "another message");
    // The frame's read brought records behind it.
    Bytes got(bytes.size());
    const std::size_t at_once = server.read_now(got);
    seen.push_back(at_once > 0 ? "some at once" : "none at once");
    std::size_t rest = 0;
    const auto ec = co_await read_exactly(server, std::span(got).subspan(at_once), rest);
    seen.push_back(!ec && at_once + rest == got.size() && got == bytes ? "bytes" : "other bytes");
    message = co_await read_data_message(server);
    seen.push_back(message && *message && **message == proto::DataMessage{proto::DataReady{0}}
                       ? "ready"
                       : "another message");
    pair.client->next_layer().shutdown(tcp::socket::shutdown_send);
    message = co_await read_data_message(server);
    seen.push_back(!message ? message.error().text() : *message ? "a message" : "the end");
    co_return seen;
  };
  EXPECT_EQ(run_to_end(io, session()),
            (std::vector<std::string>{"nothing yet", "refused", "some at once", "bytes", "ready",
                                      "the end"}));
}

// A peer that sends its bytes and then ends without a closing alert: the
// reader gets every byte, however much of them the socket held when the
// read began, and only after them the cut-short end.
class DataStreamEndTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DataStreamEndTest, GivesEveryByteBeforeAnEndWithoutAlert) {
  asio::io_context io;
  auto pair = velkaro::testing::make_tls_pair(io);
  const Bytes sent = counting(GetParam(), 11);
  auto peer = [&]() -> asio::awaitable<void> {
    DataStream client(*pair.client);
    co_await asio::async_write(client, asio::buffer(sent), asio::use_awaitable);
    pair.client->next_layer().shutdown(tcp::socket::shutdown_send);
  };
  run_to_end(io, peer());
  using Read = std::pair<Bytes, std::error_code>;
  auto reader = [&]() -> asio::awaitable<Read> {
    DataStream server(*pair.server);
    Bytes got(sent.size() + 1);
    std::error_code ec;
    const auto n = co_await asio::async_read(server, asio::buffer(got),
                                             asio::redirect_error(asio::use_awaitable, ec));
    got.resize(n);
    co_return Read{got, ec};
  };
  const auto [got, ec] = run_to_end(io, reader());
  EXPECT_EQ(got, sent);
  EXPECT_EQ(ec, asio::ssl::error::stream_truncated) << ec.message();
}

INSTANTIATE_TEST_SUITE_P(Sizes, DataStreamEndTest, ::testing::Values(1, 16'384, 40'000));

INSTANTIATE_TEST_SUITE_P(
    Frames, ReadDataMessageTest,
    ::testing::Values(
        ReadCase{
            "FrameOf65536Bytes", framed(padded(kRefusedX, 65536)), {proto::DataRefused{"x"}}, ""},
        ReadCase{"FrameOf65537Bytes", length_only(65537), {}, "a data frame of 65537 bytes"},
        ReadCase{"FrameOf0Bytes", length_only(0), {}, "end of input bytes"},
        ReadCase{"ReadyOf0ThenTheNextFrame",
                 [] {
                   Bytes w = framed(kReady0);
                   Bytes r = framed(kRefusedX);
                   w.insert(w.end(), r.begin(), r.end());
                   return w;
                 }(),
                 {proto::DataReady{0}, proto::DataRefused{"x"}},
                 ""},
        ReadCase{"EndWithinTheLengthBytes",
                 [] {
                   Bytes w = framed(kReady0);
                   w.push_back(0);
                   w.push_back(0);
                   return w;
                 }(),
                 {proto::DataReady{0}},
                 ""},
        ReadCase{"EndInsideThePayload",
                 [] {
                   Bytes w = framed(kRefusedX);
                   w.resize(w.size() - 2);
                   return w;
                 }(),
                 {},
                 "end of file"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::daemon::network
