// Relays through the server's real sessions, with the offering client's
// side played by its real serving task or by the test.

#include <algorithm>
#include <fstream>

#include "daemon/transfer/relay_fetch.hpp"
#include "daemon/transfer/serve_offer_connection.hpp"
#include "daemon/transfer/serve_offers.hpp"
#include "data_connection_fixture.hpp"
#include "task_wait.hpp"
#include "test_files.hpp"

namespace velkaro::daemon::service::data_test {
namespace {

Bytes counting_bytes(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 13 + i / 509) & 0xff);
  return b;
}

constexpr std::uint64_t kClientOffer = 0x0102030405060708;

TEST_F(DataConnectionTest, TwoRelaysOfOneCopyEachGetTheirOwnServeConnection) {
  auto fetcher = machine(5);
  auto owner = machine(6);
  record_owner(kClientOffer, owner.id);
  // One relay for a fetching client, one for the server's own pull.
  auto fetch = open(fetcher, proto::DataFetch{kClientOffer});
  const auto first = owner.frames->serve_offer(0);
  ASSERT_TRUE(first);
  auto connector = transfer::relay_connector(share_, owner.id, kClientOffer);
  auto pulled = asio::co_spawn(rt_.executor(), connector(), asio::use_future);
  const auto second = owner.frames->serve_offer(1);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->offer, kClientOffer);
  EXPECT_EQ(second->offer, kClientOffer);
  EXPECT_NE(first->token, second->token);
  EXPECT_EQ(waiting_tokens(), 2u);

  // Answered the other way round: each connection reaches the relay that
  // drew its token.
  auto serve_second = open(owner, proto::DataServe{second->token});
  auto serve_first = open(owner, proto::DataServe{first->token});
  EXPECT_TRUE(sessions_ended(2));  // each handed over
  ASSERT_EQ(pulled.wait_for(5s), std::future_status::ready);
  auto pull = pulled.get();
  ASSERT_TRUE(pull) << pull.error().text();
  EXPECT_EQ(waiting_tokens(), 0u);

  send(*fetch, {1, 1, 1});
  EXPECT_EQ(read_bytes(*serve_first, 3), (Bytes{1, 1, 1}));
  send(*serve_second, {2, 2});
  EXPECT_EQ(read_bytes(**pull, 2), (Bytes{2, 2}));
  send(*serve_first, {3});
  EXPECT_EQ(read_bytes(*fetch, 1), (Bytes{3}));
}

// A join stopped while it carries bytes both ways ends as a stopped task
// does, not as a failed one, although each of its sides sees the stop.
TEST_F(DataConnectionTest, AJoinStoppedWhileItCarriesBytesEndsAsAStoppedTask) {
  auto fetcher = velkaro::testing::make_tls_pair(rt_);
  auto owner = velkaro::testing::make_tls_pair(rt_);
  auto join = [](net::TlsStream& a, net::TlsStream& b) -> asio::awaitable<void> {
    (void)co_await transfer::join_streams(a, b);
  };
  auto joined = runtime::spawn_task(rt_.executor(), join(*fetcher.server, *owner.server), "join");
  // More than the buffer of a direction, so that its slots go round.
  const auto bytes = counting_bytes(1u << 20);
  send(*owner.client, bytes);
  EXPECT_EQ(read_bytes(*fetcher.client, bytes.size()), bytes);
  send(*fetcher.client, {1, 2, 3});
  EXPECT_EQ(read_bytes(*owner.client, 3), (Bytes{1, 2, 3}));

  joined.abort();
  ASSERT_TRUE(velkaro::testing::finishes_within(joined, 5s));
  EXPECT_TRUE(joined.was_aborted());
}

TEST_F(DataConnectionTest, ARelayStoppedWhileItWaitsLeavesNoTokenBehind) {
  auto fetcher = machine(5);
  auto owner = machine(6);
  record_owner(kClientOffer, owner.id);
  auto fetch = open(fetcher, proto::DataFetch{kClientOffer});
  const auto ask = owner.frames->serve_offer();
  ASSERT_TRUE(ask);
  wait_for_sleepers();
  EXPECT_EQ(waiting_tokens(), 1u);
  // As when the server role stops: its sessions are aborted.
  sessions_[0].abort();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (waiting_tokens() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(waiting_tokens(), 0u);
  // The owner's late answer finds nobody and is dropped.
  auto late = open(owner, proto::DataServe{ask->token});
  EXPECT_TRUE(closed(*late));
}

// The offering client's serving task behind a relayed fetch.
class RelayedServeTest : public DataConnectionTest {
 protected:
  void SetUp() override {
    DataConnectionTest::SetUp();
    fetcher_ = machine(5);
    owner_ = machine(6);
    big_ = counting_bytes(600'000);
    velkaro::testing::write_file(files_.path() / "big.bin", big_);
    long_ = files_.path() / "long.bin";
    { std::ofstream(long_, std::ios::binary); }
    std::filesystem::resize_file(long_, kLongSize);
    std::lock_guard lock(owner_offers_->mu);
    offer_ =
        *files::add_offer(*owner_offers_, {{files_.path() / "big.bin"}, {std::nullopt}, {long_}});
    record_owner(offer_, owner_.id);
  }

  // The fetcher's connection, once the owner's serving task has answered
  // the server's ServeOffer with a connection of its own.
  Stream relayed_fetch() {
    auto fetch = open(fetcher_, proto::DataFetch{offer_});
    const auto ask = owner_.frames->serve_offer();
    if (!ask) throw std::runtime_error("no ServeOffer");
    net::DataTarget target{server_identity_->fingerprint, acceptor_.local_endpoint(),
                           owner_.identity, owner_.id};
    serving_ = runtime::spawn_task(
        rt_.executor(), transfer::serve_offer_connection(target, owner_offers_, ask->token),
        "serve offer");
    serve_one();
    return fetch;
  }

  static constexpr std::uint64_t kLongSize = 64ull << 20;
  Machine fetcher_;
  Machine owner_;
  std::shared_ptr<files::OfferQueue> owner_offers_ = std::make_shared<files::OfferQueue>();
  std::uint64_t offer_ = 0;
  Bytes big_;
  std::filesystem::path long_;
  runtime::TaskHandle serving_;
};

TEST_F(RelayedServeTest, TheOwnersAnswersReachTheFetcherUntilTheOwnerStopsInsideAFile) {
  auto fetch = relayed_fetch();
  request(*fetch, {offer_, 0, 100'000, 600'000});
  request(*fetch, {offer_, 1, 0, 0});
  ASSERT_EQ(answer(*fetch), proto::DataMessage{proto::DataReady{500'000}});
  EXPECT_EQ(read_bytes(*fetch, 500'000), Bytes(big_.begin() + 100'000, big_.end()));
  EXPECT_EQ(answer(*fetch),
            proto::DataMessage{proto::DataRefused{std::string(transfer::kNoLongerOffered)}});

  // The file is cut short while it is sent: the owner drops its connection,
  // the fetcher sees its connection end inside the file and gives up, and
  // the join is over.
  constexpr std::uint64_t kLeft = 16ull << 20;
  request(*fetch, {offer_, 2, 0, kLongSize});
  ASSERT_EQ(answer(*fetch), proto::DataMessage{proto::DataReady{kLongSize}});
  std::filesystem::resize_file(long_, kLeft);
  EXPECT_EQ(read_bytes(*fetch, kLongSize).size(), kLeft);
  shut_sending_half(*fetch);
  EXPECT_TRUE(log_.wait_for("debug Serving files to the server: " +
                            std::string(transfer::kFileBecameShorter)));
  EXPECT_TRUE(sessions_ended(2));
  EXPECT_TRUE(velkaro::testing::finishes_within(serving_, 5s));
}

TEST_F(RelayedServeTest, ACopyOf20MiBReachesTheFetcherWhole) {
  // Files of one buffer and less, and one of many, all asked for ahead of
  // their answers as a receiving machine does.
  std::vector<Bytes> files;
  std::vector<files::OfferedFile> offered;
  for (std::size_t i = 0; i < 12; ++i) {
    auto bytes = counting_bytes(i < 11 ? 1000 + i * 24'000 : (20u << 20) - 11 * 121'000);
    std::rotate(bytes.begin(), bytes.begin() + static_cast<long>(i), bytes.end());
    const auto path = files_.path() / ("part" + std::to_string(i));
    velkaro::testing::write_file(path, bytes);
    offered.push_back({path});
    files.push_back(std::move(bytes));
  }
  {
    std::lock_guard lock(owner_offers_->mu);
    offer_ = *files::add_offer(*owner_offers_, std::move(offered));
    record_owner(offer_, owner_.id);
  }
  auto fetch = relayed_fetch();
  for (std::uint32_t i = 0; i < files.size(); ++i) request(*fetch, {offer_, i, 0, files[i].size()});
  for (const auto& bytes : files) {
    ASSERT_EQ(answer(*fetch), proto::DataMessage{proto::DataReady{bytes.size()}});
    ASSERT_EQ(read_bytes(*fetch, bytes.size()), bytes);
  }
  shut_sending_half(*fetch);
  EXPECT_TRUE(closed(*fetch));
  EXPECT_TRUE(velkaro::testing::finishes_within(serving_, 5s));
  EXPECT_FALSE(log_.has("Serving files to the server"));
}

TEST_F(RelayedServeTest, AFetcherThatIsDoneEndsTheOwnersServingQuietly) {
  auto fetch = relayed_fetch();
  request(*fetch, {offer_, 0, 599'000, 600'000});
  ASSERT_EQ(answer(*fetch), proto::DataMessage{proto::DataReady{1'000}});
  EXPECT_EQ(read_bytes(*fetch, 1'000), Bytes(big_.end() - 1'000, big_.end()));
  shut_sending_half(*fetch);
  EXPECT_TRUE(closed(*fetch));
  EXPECT_TRUE(sessions_ended(2));
  EXPECT_TRUE(velkaro::testing::finishes_within(serving_, 5s));
  EXPECT_FALSE(log_.has("Serving files to the server"));
  EXPECT_FALSE(has_data_line());
}

}  // namespace
}  // namespace velkaro::daemon::service::data_test
