#include <gtest/gtest.h>

#include "daemon/clipboard/server_clipboard.hpp"

namespace velkaro::daemon::clipboard {
namespace {

TEST(OfferOwners, TheRecordIsEmptiedOnceItHoldsMoreThanSixtyThreeOwners) {
  auto share = new_clipboard_share(network::new_client_table());
  for (std::uint64_t offer = 1; offer <= 64; ++offer)
    remember_offer_owner(*share, offer, 100 + offer);
  EXPECT_EQ(share->offer_owners.size(), 64u);  // 63 entries took a 64th
  EXPECT_EQ(offer_owner(*share, 1), 101u);
  EXPECT_EQ(offer_owner(*share, 64), 164u);

  remember_offer_owner(*share, 65, 7);
  EXPECT_EQ(share->offer_owners.size(), 1u);
  EXPECT_EQ(offer_owner(*share, 65), 7u);
  EXPECT_FALSE(offer_owner(*share, 1));

  // A later owner of the same copy replaces the earlier one.
  remember_offer_owner(*share, 65, 8);
  EXPECT_EQ(offer_owner(*share, 65), 8u);
}

}  // namespace
}  // namespace velkaro::daemon::clipboard
