// The scripted clipboard that the exchange's tests use: what it is given
// comes back through the same byte blocks and codecs as on Windows, and it
// behaves like a busy or sequence-less clipboard when told to.

#include "fake_clipboard.hpp"

#include <gtest/gtest.h>

namespace velkaro::fakes {
namespace {

using core::platform::DecodedImage;

TEST(FakeClipboard, PutsComeBackThroughTheirBlocks) {
  auto state = std::make_shared<FakeClipboardState>();
  FakeClipboard clipboard(state);
  const std::uint32_t before = clipboard.sequence_number();

  ASSERT_TRUE(clipboard.put_html("<b>grüß</b>", std::nullopt));
  EXPECT_EQ(clipboard.read_html()->value(), "<b>grüß</b>");
  EXPECT_EQ(clipboard.read_text()->value(), "");
  EXPECT_FALSE(clipboard.read_files()->has_value());

  const std::vector<std::filesystem::path> paths{"/tmp/a b", "/tmp/ü"};
  ASSERT_TRUE(clipboard.put_files(paths));
  EXPECT_EQ(clipboard.read_files()->value(), paths);
  EXPECT_FALSE(clipboard.read_html()->has_value());

  const DecodedImage image{2, 1, {1, 2, 3, 255, 4, 5, 6, 128}};
  ASSERT_TRUE(clipboard.put_image(image, {}));
  EXPECT_EQ(clipboard.read_image()->value(), image);
  state->blocks[std::string(kFakePngFormat)] = {1, 2, 3};  // a broken PNG leaves the bitmap
  EXPECT_EQ(clipboard.read_image()->value(), image);
  state->blocks.erase(std::string(kFakePngFormat));
  EXPECT_EQ(clipboard.read_image()->value(), image);

  EXPECT_EQ(clipboard.sequence_number(), before + 3);
  state->sequence_unavailable = true;
  EXPECT_EQ(clipboard.sequence_number(), 0u);
}

TEST(FakeClipboard, BusyClipboardWaitsBrieflyThenFails) {
  auto state = std::make_shared<FakeClipboardState>();
  FakeClipboard clipboard(state);
  state->copy_text("old");

  state->hold_busy(std::chrono::milliseconds(80));
  EXPECT_EQ(clipboard.read_text()->value(), "old");  // freed within the retries

  state->hold_busy(std::chrono::milliseconds(1000));
  EXPECT_FALSE(clipboard.read_text().has_value());
  EXPECT_FALSE(clipboard.put_text("new").has_value());
  state->hold_busy(std::chrono::milliseconds(0));
  EXPECT_EQ(clipboard.read_text()->value(), "old");
}

}  // namespace
}  // namespace velkaro::fakes
