// A client daemon serving a copy of files it offered: the files are copied
// with xclip on a private X server, announced to the harness (the server)
// when the input leaves, and fetched by the harness over the daemon's own
// Serve connection.

#include <gtest/gtest.h>

#include "client_clipboard_x11_fixture.hpp"

namespace velkaro {
namespace {

using namespace clipboard_x11;

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 4093) & 0xff);
  return s;
}

TEST_F(ClientClipboardX11Test, AnOfferedCopyIsServedAndAChangedFileIsRefusedOnTheSameConnection) {
  const auto copy = home_.path() / "copy";
  fs::create_directory(copy);
  const auto big = pattern(6 << 20);
  const std::string small = "a small note\n";
  std::ofstream(copy / "big.bin", std::ios::binary) << big;
  std::ofstream(copy / "small.txt", std::ios::binary) << small;
  ASSERT_NO_FATAL_FAILURE(xclip_copy("text/uri-list", "file://" + (copy / "big.bin").string() +
                                                          "\r\nfile://" +
                                                          (copy / "small.txt").string() + "\r\n"));
  visit();
  const auto offer = harness_->value_of("OFFER");
  ASSERT_FALSE(offer.empty()) << harness_->output();

  harness_->command("fetch " + offer);
  ASSERT_TRUE(harness_->wait_for(fmt::format("FETCHED 2 {}", big.size() + small.size())))
      << harness_->output();
  const auto fetched = saved_ / ("fetched-" + offer);
  EXPECT_TRUE(read_text(fetched / "big.bin") == big);
  EXPECT_EQ(read_text(fetched / "small.txt"), small);

  // The big file grows after the copy: refused, and the small one still
  // comes on the same connection.
  std::ofstream(copy / "big.bin", std::ios::binary | std::ios::app) << "more";
  fs::remove(fetched / "small.txt");
  harness_->command("fetch " + offer);
  ASSERT_TRUE(harness_->wait_for(fmt::format("FETCHED 1 {}", small.size()))) << harness_->output();
  const auto output = harness_->output();
  const auto refused = output.find("\nREFUSED 0 big.bin changed since it was copied\n");
  const auto second_serve = output.rfind("\nDATA serve ");
  EXPECT_NE(refused, std::string::npos) << output;
  EXPECT_LT(second_serve, refused) << output;
  EXPECT_EQ(count_of(output, "\nDATA serve "), 2u) << output;
  EXPECT_EQ(read_text(fetched / "small.txt"), small);

  // The harness closes each connection between two frames: the serving
  // tasks end without a word.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(read_text(out_).find("Serving files to the server"), std::string::npos)
      << read_text(out_);
}

}  // namespace
}  // namespace velkaro
