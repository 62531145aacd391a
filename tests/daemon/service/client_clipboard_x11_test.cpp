// A client daemon's clipboard exchange on a private X server: xclip plays
// the other programs, `peer-harness script` the server, velkaro-ctl reads
// the daemon's log ring and events, all in a network of the test's own.

#include <gtest/gtest.h>

#include "client_clipboard_x11_fixture.hpp"
#include "private_network.hpp"

namespace velkaro {
namespace {

using namespace clipboard_x11;

const auto* const kPrivateNetwork = velkaro::testing::add_private_network();

TEST_F(ClientClipboardX11Test, TextGoesToTheServerWhenTheInputLeavesAndComesBackPasteable) {
  ASSERT_NO_FATAL_FAILURE(xclip_copy("UTF8_STRING", "copied on alpha"));
  visit();
  ASSERT_TRUE(harness_->wait_for("CLIPBOARD text of 15 characters")) << harness_->output();
  proto::ClipboardContent sent;
  sent.text = "copied on alpha";
  const auto sent_bytes = proto::encode_clipboard_content(sent);
  EXPECT_EQ(read_text(saved_ / "clip-1.cbor"), std::string(sent_bytes.begin(), sent_bytes.end()));
  EXPECT_TRUE(logs_hold("Copied on this machine: text of 15 characters"));
  EXPECT_TRUE(
      logs_hold("Sent " + daemon::files::format_size(sent_bytes.size()) + " to the server"));

  proto::ClipboardContent desk;
  desk.text = "from the desk";
  desk.html = "<b>from the desk</b>";
  send_content(desk);
  EXPECT_TRUE(clipboard_holds("UTF8_STRING", "from the desk"));
  EXPECT_NE(xclip_paste("text/html").find("<b>from the desk</b>"), std::string::npos);
  EXPECT_TRUE(logs_hold("Pasteable here: " + proto::describe_clipboard_content(desk)));

  // What the server sent is not sent back; the next copy of this machine is.
  visit();
  ASSERT_NO_FATAL_FAILURE(xclip_copy("UTF8_STRING", "second"));
  visit();
  ASSERT_TRUE(harness_->wait_for("CLIPBOARD text of 6 characters")) << harness_->output();
  EXPECT_EQ(clipboards_received(), 2u) << harness_->output();
}

TEST_F(ClientClipboardX11Test, ALargeCopyOfFilesGoesAsAnOfferWithoutItsBytes) {
  const auto file = home_.path() / "large.bin";
  std::ofstream(file, std::ios::binary) << std::string(5 << 20, 'v');
  ASSERT_NO_FATAL_FAILURE(xclip_copy("text/uri-list", "file://" + file.string() + "\r\n"));
  visit();
  ASSERT_TRUE(harness_->wait_for("CLIPBOARD 1 files and 0 folders of 5120 KB"))
      << harness_->output();
  const auto offer = harness_->value_of("OFFER");
  ASSERT_FALSE(offer.empty()) << harness_->output();
  const auto saved = read_text(saved_ / "clip-1.cbor");
  auto content =
      proto::decode_clipboard_content(std::vector<std::uint8_t>(saved.begin(), saved.end()));
  ASSERT_TRUE(content);
  EXPECT_EQ(std::to_string(content->offer.value_or(0)), offer);
  ASSERT_EQ(content->files.size(), 1u);
  EXPECT_EQ(content->files[0].path, "large.bin");
  EXPECT_FALSE(content->files[0].contents);
}

TEST_F(ClientClipboardX11Test, AnImageTravelsBothWays) {
  const auto png = *core::platform::encode_png_rgba(solid_image(3, 2));
  ASSERT_NO_FATAL_FAILURE(xclip_copy("image/png", std::string(png.begin(), png.end())));
  visit();
  EXPECT_TRUE(harness_->wait_for("CLIPBOARD image of 3x2")) << harness_->output();

  proto::ClipboardContent desk;
  desk.image = proto::ClipboardImage{5, 4, *core::platform::encode_png_rgba(solid_image(5, 4))};
  send_content(desk);
  ASSERT_TRUE(logs_hold("Pasteable here: image of 5x4"));
  const auto pasted = xclip_paste("image/png");
  auto decoded =
      core::platform::decode_png_image(std::vector<std::uint8_t>(pasted.begin(), pasted.end()));
  ASSERT_TRUE(decoded) << pasted.size();
  EXPECT_EQ(decoded->width, 5u);
  EXPECT_EQ(decoded->height, 4u);
}

TEST_F(ClientClipboardX11Test, CopiedFilesStayHereWhileFilesAreTurnedOff) {
  const auto reply = ctl(ctl_request("setFileSharing", ",\"enabled\":false"));
  ASSERT_EQ(reply.find("error"), std::string::npos) << reply;
  const auto file = home_.path() / "report.txt";
  std::ofstream(file) << "numbers";
  ASSERT_NO_FATAL_FAILURE(xclip_copy("text/uri-list", "file://" + file.string() + "\r\n"));
  visit();
  EXPECT_TRUE(harness_->wait_for("NOTICE Copy stayed on alpha | Files are turned off on alpha"))
      << harness_->output();
  EXPECT_TRUE(logs_hold("Not shared: files are turned off on this machine"));
  EXPECT_EQ(clipboards_received(), 0u);
}

TEST_F(ClientClipboardX11Test, NothingMovesWhileClipboardSharingIsOff) {
  const auto reply = ctl(ctl_request("setClipboardSharing", ",\"enabled\":false"));
  ASSERT_EQ(reply.find("error"), std::string::npos) << reply;
  ASSERT_NO_FATAL_FAILURE(xclip_copy("UTF8_STRING", "kept here"));
  visit();
  proto::ClipboardContent desk;
  desk.text = "not wanted";
  send_content(desk);
  // Nothing to wait for: give the daemon time to have done something wrong.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(clipboards_received(), 0u) << harness_->output();
  EXPECT_EQ(xclip_paste("UTF8_STRING"), "kept here");
  const auto ring = logs();
  EXPECT_EQ(ring.find("Copied on this machine"), std::string::npos) << ring;
  EXPECT_EQ(ring.find("Pasteable here"), std::string::npos) << ring;
}

TEST_F(ClientClipboardX11Test, HostileContentGivesANoticeAndLeavesTheDaemonAnswering) {
  // Bytes that are no content at all.
  harness_->command("clipboard FF00FF");
  ASSERT_TRUE(events_hold("Copy can't be pasted here")) << read_text(events_out_);
  EXPECT_TRUE(logs_hold("Could not set the clipboard: undecodable clipboard"));
  EXPECT_TRUE(events_hold("\"body\":\"Undecodable clipboard"));

  // Chunks out of order, and a series announced over 32 MiB: the session
  // drops them with a warning, and no notice.
  harness_->command("send " +
                    hex(proto::Message{proto::ClipboardChunk{50, 10, 5, {1, 2, 3, 4, 5}}}));
  EXPECT_TRUE(wait_for_text(out_, "part at 5 of clipboard 50 arrived out of order"));
  harness_->command("send " +
                    hex(proto::Message{proto::ClipboardChunk{51, 33'554'433, 0, {1, 2, 3}}}));
  EXPECT_TRUE(wait_for_text(out_, "a clipboard of 33554433 bytes is over the limit of 33554432"));

  // A file that would land outside the copy's folder.
  proto::ClipboardContent escape;
  escape.files.push_back(proto::ClipboardFile{"../x", 1, std::vector<std::uint8_t>{'x'}});
  send_content(escape);
  EXPECT_TRUE(logs_hold("Could not set the clipboard: "));
  ASSERT_TRUE(wait_for_text(events_out_, "\"title\":\"Copy can't be pasted here\""));

  // More entries than a copy may have.
  proto::ClipboardContent crowd;
  for (int i = 0; i <= 10'000; ++i)
    crowd.files.push_back(proto::ClipboardFile{fmt::format("d{}", i), std::nullopt, std::nullopt});
  send_content(crowd);
  EXPECT_TRUE(events_hold("More than 10000 files and folders were copied"));
  EXPECT_TRUE(
      logs_hold("Could not set the clipboard: more than 10000 files and folders were copied"));

  // Three notices in all, each with its reason capitalised, and no file
  // named x anywhere under the daemon's home.
  const auto events = read_text(events_out_);
  EXPECT_EQ(count_of(events, "\"title\":\"Copy can't be pasted here\""), 3u) << events;
  for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
    EXPECT_NE(entry.path().filename(), "x") << entry.path();
  }
  EXPECT_NE(ctl(ctl_request("getStatus")).find("\"connectedServer\""), std::string::npos);
}

}  // namespace
}  // namespace velkaro
