#include "daemon/service/server_data_connection.hpp"

#include <fstream>

#include "daemon/transfer/relay_fetch.hpp"
#include "daemon/transfer/serve_offers.hpp"
#include "data_connection_fixture.hpp"
#include "test_files.hpp"

namespace velkaro::daemon::service::data_test {
namespace {

using velkaro::testing::shifting_pattern;
using velkaro::testing::write_file;

// The server offers one copy of its own: a 600,000-byte file, a folder and
// an empty file.
class ServedCopyTest : public DataConnectionTest {
 protected:
  void SetUp() override {
    DataConnectionTest::SetUp();
    big_ = shifting_pattern(600'000);
    write_file(files_.path() / "big.bin", big_);
    write_file(files_.path() / "empty", {});
    auto offers = own_offers();
    std::lock_guard lock(offers->mu);
    offer_ = *files::add_offer(
        *offers, {{files_.path() / "big.bin"}, {std::nullopt}, {files_.path() / "empty"}});
  }
  Bytes big_;
  std::uint64_t offer_ = 0;
};

TEST_F(ServedCopyTest, AdmitsOnlyAMachineWhoseInputConnectionHasThisKey) {
  auto registered = machine(5);
  auto unregistered = machine(6, false);
  auto other_key = machine(7, false);
  register_machine(other_key, registered.identity->fingerprint);
  struct Case {
    std::string name;
    const Machine* m;
    proto::DataPurpose purpose;
  };
  const Case cases[] = {
      {"no entry", &unregistered, proto::DataFetch{offer_}},
      {"another key", &other_key, proto::DataFetch{offer_}},
      {"serve without entry", &unregistered, proto::DataServe{1}},
  };
  int sessions = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = open(*c.m, c.purpose);
    ++sessions;
    // Whatever the machine asks for is never answered.
    request(*stream, {offer_, 0, 0, 600'000});
    EXPECT_TRUE(closed(*stream));
    EXPECT_TRUE(log_.wait_for(line_for(*stream, kNoInputConnection)));
    EXPECT_TRUE(sessions_ended(sessions));
  }
  // A machine with its input connection is served.
  auto stream = open(registered, proto::DataFetch{offer_});
  request(*stream, {offer_, 2, 0, 0});
  EXPECT_EQ(answer(*stream), proto::DataMessage{proto::DataReady{0}});
}

TEST_F(ServedCopyTest, ADataOpenNamingMachineZeroIsRefusedWithAWarnEntry) {
  auto m = machine(0);
  auto stream = open(m, proto::DataFetch{offer_});
  EXPECT_TRUE(closed(*stream));
  EXPECT_TRUE(sessions_ended(1));
  const auto text = "warn Refused a data connection from " + address_of(*stream) +
                    ": it names machine 0, which stands for this machine";
  EXPECT_EQ(ring_texts(), std::vector<std::string>{text});
  EXPECT_FALSE(has_data_line());
}

TEST_F(ServedCopyTest, AnswersEachRequestInTurnAndRefusalsKeepTheConnection) {
  auto m = machine(5);
  auto stream = open(m, proto::DataFetch{offer_});
  // Sent ahead of their answers, as a pulling machine does.
  request(*stream, {offer_, 0, 100'000, 600'000});
  request(*stream, {offer_, 0, 600'000, 600'000});
  request(*stream, {offer_, 2, 0, 0});
  ASSERT_EQ(answer(*stream), proto::DataMessage{proto::DataReady{500'000}});
  EXPECT_EQ(read_bytes(*stream, 500'000), Bytes(big_.begin() + 100'000, big_.end()));
  EXPECT_EQ(answer(*stream), proto::DataMessage{proto::DataReady{0}});
  EXPECT_EQ(answer(*stream), proto::DataMessage{proto::DataReady{0}});

  const auto gone = proto::DataMessage{proto::DataRefused{std::string(transfer::kNoLongerOffered)}};
  const auto changed =
      proto::DataMessage{proto::DataRefused{"big.bin changed since it was copied"}};
  struct Case {
    std::string name;
    proto::DataRequest request;
    proto::DataMessage answer;
  };
  const Case cases[] = {
      {"unknown offer", {offer_ + 1, 0, 0, 600'000}, gone},
      {"index past the list", {offer_, 3, 0, 0}, gone},
      {"folder entry", {offer_, 1, 0, 0}, gone},
      {"size one short", {offer_, 0, 0, 599'999}, changed},
      {"size one long", {offer_, 0, 0, 600'001}, changed},
      {"offset past the size", {offer_, 0, 600'001, 600'000}, changed},
      {"offset and size at the top of 64 bits", {offer_, 0, UINT64_MAX, UINT64_MAX}, changed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request(*stream, c.request);
    EXPECT_EQ(answer(*stream), c.answer);
  }
  request(*stream, {offer_, 0, 599'990, 600'000});
  ASSERT_EQ(answer(*stream), proto::DataMessage{proto::DataReady{10}});
  EXPECT_EQ(read_bytes(*stream, 10), Bytes(big_.end() - 10, big_.end()));

  // A fetcher that closes after its last answer ends the session quietly.
  shut_sending_half(*stream);
  EXPECT_TRUE(closed(*stream));
  EXPECT_TRUE(sessions_ended(1));
  EXPECT_FALSE(has_data_line());
}

TEST_F(ServedCopyTest, AFileCutShortAfterItsReadyEndsTheConnection) {
  const auto path = files_.path() / "long.bin";
  constexpr std::uint64_t kSize = 64ull << 20;
  constexpr std::uint64_t kLeft = 16ull << 20;
  { std::ofstream(path, std::ios::binary); }
  std::filesystem::resize_file(path, kSize);
  std::uint64_t offer = 0;
  {
    auto offers = own_offers();
    std::lock_guard lock(offers->mu);
    offer = *files::add_offer(*offers, {{path}});
  }
  auto m = machine(5);
  auto stream = open(m, proto::DataFetch{offer});
  request(*stream, {offer, 0, 0, kSize});
  ASSERT_EQ(answer(*stream), proto::DataMessage{proto::DataReady{kSize}});
  // The server is held back by the socket buffers, far below 16 MiB.
  std::filesystem::resize_file(path, kLeft);
  const auto got = read_bytes(*stream, kSize);
  EXPECT_EQ(got.size(), kLeft);
  EXPECT_TRUE(log_.wait_for(line_for(*stream, transfer::kFileBecameShorter)));
}

TEST_F(ServedCopyTest, FramesAreBoundedAndOnlyRequestsAreServed) {
  const auto refused =
      proto::DataMessage{proto::DataRefused{std::string(transfer::kNoLongerOffered)}};
  Bytes largest = proto::encode_data_message(proto::DataRequest{offer_ + 1, 0, 0, 0});
  largest.resize(65'536, 0);
  Bytes too_long = largest;
  too_long.push_back(0);
  struct Case {
    std::string name;
    Bytes wire;
    std::optional<proto::DataMessage> answer;  // none: the connection ends
    std::string error;                         // the start of the line's error
  };
  const Case cases[] = {
      {"65,536 bytes", framed(largest), refused, ""},
      {"65,537 bytes", framed(too_long), std::nullopt, "a data frame of 65537 bytes"},
      {"0 bytes", framed({}), std::nullopt, "end of input bytes"},
      {"a Ready", data_frame(proto::DataReady{5}), std::nullopt,
       "unexpected Ready { length: 5 } on a serving connection"},
      {"a Refused", data_frame(proto::DataRefused{"no \"x\""}), std::nullopt,
       "unexpected Refused { reason: \"no \\\"x\\\"\" } on a serving connection"},
  };
  auto m = machine(5);
  int sessions = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = open(m, proto::DataFetch{offer_});
    ++sessions;
    // The server may close before it has all of a refused frame.
    send(*stream, c.wire, /*may_fail=*/!c.answer);
    if (c.answer) {
      EXPECT_EQ(answer(*stream), c.answer);
      // The next request is read at once.
      request(*stream, {offer_, 2, 0, 0});
      EXPECT_EQ(answer(*stream), proto::DataMessage{proto::DataReady{0}});
      shut_sending_half(*stream);
    } else {
      EXPECT_TRUE(log_.wait_for(line_for(*stream, c.error)));
    }
    EXPECT_TRUE(closed(*stream));
    EXPECT_TRUE(sessions_ended(sessions));
  }
}

TEST_F(ServedCopyTest, AFetchOfACopyNobodyOffersEndsTheConnection) {
  auto m = machine(5);
  auto stream = open(m, proto::DataFetch{offer_ + 1});
  EXPECT_TRUE(closed(*stream));
  EXPECT_TRUE(log_.wait_for(line_for(*stream, transfer::kNoLongerOffered)));
  EXPECT_EQ(waiting_tokens(), 0u);
}

// ---- relayed fetches --------------------------------------------------------

constexpr std::uint64_t kOffer = 0x1122334455667788;

TEST_F(DataConnectionTest, ARelayJoinsTheFetcherAndTheOwnersServeConnection) {
  auto fetcher = machine(5);
  auto owner = machine(6);
  auto intruder = machine(7);
  record_owner(kOffer, owner.id);
  auto fetch = open(fetcher, proto::DataFetch{kOffer});
  const auto ask = owner.frames->serve_offer();
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->offer, kOffer);
  EXPECT_TRUE(fetcher.frames->messages.empty());

  // Another registered machine naming the token is dropped; the token waits on.
  auto stolen = open(intruder, proto::DataServe{ask->token});
  EXPECT_TRUE(closed(*stolen));
  EXPECT_TRUE(sessions_ended(1));
  EXPECT_EQ(waiting_tokens(), 1u);

  auto serve = open(owner, proto::DataServe{ask->token});
  EXPECT_TRUE(sessions_ended(2));
  EXPECT_EQ(waiting_tokens(), 0u);

  // Whatever either side sends arrives unchanged: frames, raw bytes, more
  // than one relay buffer.
  Bytes asked = data_frame(proto::DataRequest{kOffer, 3, 0, 300'000});
  const Bytes stray = shifting_pattern(1000);
  asked.insert(asked.end(), stray.begin(), stray.end());
  send(*fetch, asked);
  EXPECT_EQ(read_bytes(*serve, asked.size()), asked);
  Bytes answered = data_frame(proto::DataReady{300'000});
  const Bytes content = shifting_pattern(300'000);
  answered.insert(answered.end(), content.begin(), content.end());
  send(*serve, answered);
  EXPECT_EQ(read_bytes(*fetch, answered.size()), answered);

  // Each side's end reaches the other; then the relay is done, quietly.
  shut_sending_half(*fetch);
  EXPECT_TRUE(closed(*serve));
  send(*serve, {1, 2, 3});
  EXPECT_EQ(read_bytes(*fetch, 3), (Bytes{1, 2, 3}));
  shut_sending_half(*serve);
  EXPECT_TRUE(closed(*fetch));
  EXPECT_TRUE(sessions_ended(3));
  EXPECT_FALSE(has_data_line());
}

TEST_F(DataConnectionTest, AnOwnerThatNeverServesIsGivenFifteenSeconds) {
  auto fetcher = machine(5);
  auto owner = machine(6);
  record_owner(kOffer, owner.id);
  auto fetch = open(fetcher, proto::DataFetch{kOffer});
  const auto ask = owner.frames->serve_offer();
  ASSERT_TRUE(ask);
  wait_for_sleepers();
  clock_.advance(14'900ms);
  EXPECT_EQ(waiting_tokens(), 1u);
  clock_.advance(100ms);
  EXPECT_TRUE(closed(*fetch));
  EXPECT_TRUE(log_.wait_for(line_for(*fetch, transfer::kOwnerSilent)));
  EXPECT_TRUE(sessions_ended(1));
  EXPECT_EQ(waiting_tokens(), 0u);

  // The owner's late Serve connection is closed without a word.
  auto late = open(owner, proto::DataServe{ask->token});
  EXPECT_TRUE(closed(*late));
  EXPECT_TRUE(sessions_ended(2));
  const auto lines = log_.lines();
  EXPECT_EQ(std::ranges::count_if(
                lines, [](const auto& l) { return l.find("Data connection from") != l.npos; }),
            1);
}

TEST_F(DataConnectionTest, AnOwnerWithoutALinkFailsTheRelayAtOnce) {
  for (const bool link_closed : {false, true}) {
    SCOPED_TRACE(link_closed ? "link closed" : "no entry");
    auto fetcher = machine(5);
    auto owner = machine(6);
    record_owner(kOffer, owner.id);
    if (link_closed) {
      net::link_close(*owner.link);
      owner.link.reset();
    } else {
      unregister(owner.id);
    }
    auto fetch = open(fetcher, proto::DataFetch{kOffer});
    EXPECT_TRUE(closed(*fetch));
    EXPECT_TRUE(log_.wait_for(line_for(*fetch, transfer::kOwnerGone)));
    EXPECT_EQ(waiting_tokens(), 0u);
    EXPECT_EQ(clock_.sleepers(), 0u);
  }
}

TEST_F(DataConnectionTest, AnOwnerThatVanishesMidRelayEndsTheFetch) {
  auto fetcher = machine(5);
  auto owner = machine(6);
  record_owner(kOffer, owner.id);
  auto fetch = open(fetcher, proto::DataFetch{kOffer});
  const auto ask = owner.frames->serve_offer();
  ASSERT_TRUE(ask);
  auto serve = open(owner, proto::DataServe{ask->token});
  Bytes part = data_frame(proto::DataReady{1000});
  const Bytes ten = shifting_pattern(10);
  part.insert(part.end(), ten.begin(), ten.end());
  send(*serve, part);
  EXPECT_EQ(read_bytes(*fetch, part.size()), part);
  // Gone without a word: the socket goes, TLS is not ended.
  on(*serve, [](net::TlsStream& s) -> asio::awaitable<void> {
    std::error_code ignored;
    s.lowest_layer().close(ignored);
    co_return;
  }(*serve));
  EXPECT_TRUE(closed(*fetch));
  shut_sending_half(*fetch);
  EXPECT_TRUE(sessions_ended(2));
}

TEST_F(DataConnectionTest, AFetcherWhoseConnectionBreaksEndsTheRelayWithAnIdleOwner) {
  auto fetcher = machine(5);
  auto owner = machine(6);
  record_owner(kOffer, owner.id);
  auto fetch = open(fetcher, proto::DataFetch{kOffer});
  const auto ask = owner.frames->serve_offer();
  ASSERT_TRUE(ask);
  auto serve = open(owner, proto::DataServe{ask->token});
  EXPECT_TRUE(sessions_ended(1));
  // A reset, not an orderly end: the relay fails and closes the owner's side
  // too, though the owner sends nothing that could fail.
  on(*fetch, [](net::TlsStream& s) -> asio::awaitable<void> {
    std::error_code ignored;
    s.lowest_layer().set_option(asio::socket_base::linger(true, 0), ignored);
    s.lowest_layer().close(ignored);
    co_return;
  }(*fetch));
  EXPECT_TRUE(closed(*serve));
  EXPECT_TRUE(sessions_ended(2));
  EXPECT_TRUE(log_.wait_for("Data connection from"));
}

}  // namespace
}  // namespace velkaro::daemon::service::data_test
