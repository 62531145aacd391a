// The server pulling a copy that a client offers: every connection of the
// pull is the client's serve connection, asked for over its input connection
// and handed to the relay by a real server session.
#include <fstream>

#include "../service/data_connection_fixture.hpp"
#include "daemon/transfer/pull_task.hpp"
#include "daemon/transfer/relay_fetch.hpp"
#include "daemon/transfer/serve_offers.hpp"

namespace velkaro::daemon::service::data_test {
namespace {

using transfer::PullReply;
using transfer::PullRequester;

Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 13 + i / 509) & 0xff);
  return b;
}

class PullRelayTest : public DataConnectionTest {
 protected:
  void SetUp() override {
    DataConnectionTest::SetUp();
    owner_ = machine(5);
    bytes_ = pattern(700'000);
    const auto path = files_.path() / "big.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes_.data()),
               static_cast<std::streamsize>(bytes_.size()));
    {
      std::lock_guard lock(owner_offers_->mu);
      offer_ = *files::add_offer(*owner_offers_, {{path}});
    }
    record_owner(offer_, owner_.id);
    content_.files = {{"big.bin", bytes_.size(), std::nullopt}};
    content_.offer = offer_;
  }
  void TearDown() override {
    requester_.reset();
    // The pull ends with its last requester and closes its connection, which
    // ends the owner's serving.
    for (auto& s : serving_) EXPECT_EQ(s.wait_for(5s), std::future_status::ready);
    DataConnectionTest::TearDown();
  }

  void start(transfer::DataConnector connector) {
    auto started = transfer::start_pull(rt_.executor(), content_, std::move(connector), events_,
                                        state_, clock_);
    ASSERT_TRUE(started);
    requester_.emplace(std::move(*started));
  }
  // Plays the owner: opens the serve connection the relay asked for and
  // answers from its offers.
  void answer_serve_offer(std::size_t nth) {
    auto ask = owner_.frames->serve_offer(nth);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->offer, offer_);
    auto stream = std::shared_ptr<net::TlsStream>(open(owner_, proto::DataServe{ask->token}));
    serving_.push_back(asio::co_spawn(
        stream->get_executor(),
        [](std::shared_ptr<net::TlsStream> s,
           std::shared_ptr<files::OfferQueue> offers) -> asio::awaitable<void> {
          (void)co_await transfer::serve_offer_requests(*s, std::move(offers));
        }(stream, owner_offers_),
        asio::use_future));
  }
  Result<Bytes> read_all(std::size_t piece) {
    Bytes all;
    for (;;) {
      auto got = transfer::pull_range_blocking(*requester_, 0, all.size(), piece);
      if (!got) return std::unexpected(std::move(got.error()));
      if (got->empty()) return all;
      all.insert(all.end(), got->begin(), got->end());
    }
  }
  void wait_for_sleepers(std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (clock_.sleepers() < n && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_GE(clock_.sleepers(), n);
  }

  Machine owner_;
  Bytes bytes_;
  std::shared_ptr<files::OfferQueue> owner_offers_ = std::make_shared<files::OfferQueue>();
  std::uint64_t offer_ = 0;
  proto::ClipboardContent content_;
  std::optional<PullRequester> requester_;
  std::vector<std::future<void>> serving_;
};

TEST_F(PullRelayTest, TheServerPullsAClientsCopyThroughItsServeConnection) {
  start(transfer::relay_connector(share_, owner_.id, offer_));
  std::optional<Result<Bytes>> got;
  std::thread reader([&] { got = read_all(65'536); });
  answer_serve_offer(0);
  reader.join();
  ASSERT_TRUE(*got) << (*got).error().text();
  EXPECT_EQ(**got, bytes_);
  EXPECT_EQ(waiting_tokens(), 0u);

  // A read back to the start asks the owner again, with a new token.
  std::optional<PullReply> again;
  std::thread second([&] { again = transfer::pull_range_blocking(*requester_, 0, 0, 1000); });
  answer_serve_offer(1);
  second.join();
  ASSERT_TRUE(*again) << again->error().text();
  EXPECT_EQ(**again, Bytes(bytes_.begin(), bytes_.begin() + 1000));
  EXPECT_NE(owner_.frames->serve_offer(0)->token, owner_.frames->serve_offer(1)->token);
}

TEST_F(PullRelayTest, AnOwnerThatNeverOpensFailsTheReadWithTheRelaysText) {
  start([share = share_, owner = owner_.id, offer = offer_, clock = &clock_]() {
    return transfer::relay_fetch(share, owner, offer, *clock);
  });
  std::optional<PullReply> got;
  std::thread reader([&] { got = transfer::pull_range_blocking(*requester_, 0, 0, 1000); });
  ASSERT_TRUE(owner_.frames->serve_offer(0));
  // The relay waits 15 s on the clock, and the reader 30 s.
  wait_for_sleepers(1);
  clock_.advance(transfer::kServeWait);
  reader.join();
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error().text(), transfer::kOwnerSilent);
  EXPECT_EQ(waiting_tokens(), 0u);

  // The owner gone: the next read fails at once.
  unregister(owner_.id);
  EXPECT_EQ(transfer::pull_range_blocking(*requester_, 0, 0, 1000).error().text(),
            transfer::kOwnerGone);
}

}  // namespace
}  // namespace velkaro::daemon::service::data_test
