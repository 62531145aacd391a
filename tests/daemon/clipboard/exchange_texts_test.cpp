// The notice of a copy that stays on its machine, and the offer id read
// from a received content.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocol/clipboard_content.hpp"
#include "daemon/clipboard/read_clipboard_to_send.hpp"
#include "daemon/clipboard/read_local_clipboard.hpp"
#include "daemon/clipboard/received_copy.hpp"

namespace velkaro::daemon::clipboard {
namespace {

struct StayedCase {
  Error reason;
  std::string body;
};

TEST(CopyStayedNotice, NamesTheMachineAndCapitalisesTheReason) {
  const std::vector<StayedCase> cases{
      {Error(kFilesTurnedOff), "Files are turned off on straße"},
      {Error("the copy takes 5.0 GB, over the 4.0 GB limit"),
       "The copy takes 5.0 GB, over the 4.0 GB limit"},
      // The full upper-case form of the first character, the rest unchanged.
      {Error("ßig files"), "SSig files"},
      {Error("éclair.txt cannot be read"), "Éclair.txt cannot be read"},
      {Error(""), ""},
      // The files-off wording only for that refusal itself.
      {Error(kFilesTurnedOff).context("the walk stopped"),
       "The walk stopped: files are turned off on this machine"},
  };
  for (const auto& c : cases) {
    const auto notice = copy_stayed_notice("straße", c.reason);
    EXPECT_EQ(notice.title, "Copy stayed on straße");
    EXPECT_EQ(notice.body, c.body) << c.reason.chain_text();
  }
}

TEST(ContentOfferId, IsTheOfferOfADecodableContentOnly) {
  core::protocol::ClipboardContent offered;
  offered.files.push_back(core::protocol::ClipboardFile{"big.iso", 1u << 30, std::nullopt});
  offered.offer = 0xfedcba9876543210;
  const auto bytes = core::protocol::encode_clipboard_content(offered);
  EXPECT_EQ(content_offer_id(bytes), 0xfedcba9876543210u);

  core::protocol::ClipboardContent text;
  text.text = "no offer";
  EXPECT_EQ(content_offer_id(core::protocol::encode_clipboard_content(text)), std::nullopt);
  EXPECT_EQ(content_offer_id(std::vector<std::uint8_t>{}), std::nullopt);
  EXPECT_EQ(content_offer_id(std::vector<std::uint8_t>{0xff, 0x00}), std::nullopt);
  // Cut short, the content no longer decodes and has no offer.
  EXPECT_EQ(content_offer_id(std::span(bytes).first(bytes.size() - 3)), std::nullopt);
}

}  // namespace
}  // namespace velkaro::daemon::clipboard
