// Blocks cut short or with bytes changed, as a program that wrote them
// badly or a peer that sent them might leave them: every reader stays
// inside the block (the sanitizer builds check that) and answers absent or
// an error for a block cut short.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/platform/dib.hpp"
#include "core/platform/dropfiles.hpp"
#include "core/platform/html_format.hpp"
#include "core/platform/png_codec.hpp"
#include "core/platform/unicode_text.hpp"

namespace velkaro::core::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Reader {
  const char* what;
  Bytes block;
  // Whether the reader found something in `b`; it must not read outside.
  bool (*found)(const Bytes& b);
};

std::vector<Reader> readers() {
  const DecodedImage image{3, 2, Bytes(24, 0x5A)};
  const std::vector<std::u16string> paths{u"C:\\one", u"D:\\twö"};
  return {
      {"HTML Format", build_html_format("<b>fragment</b>"),
       [](const Bytes& b) { return read_html_fragment(b).has_value(); }},
      {"DROPFILES", build_dropfiles(paths),
       [](const Bytes& b) { return read_dropfiles(b).has_value(); }},
      {"CF_DIBV5", build_dibv5(image),
       [](const Bytes& b) {
         auto r = read_dib(b);
         return r && r->has_value();
       }},
      {"PNG", encode_png_rgba(image).value(),
       [](const Bytes& b) { return decode_png_image(b).has_value(); }},
  };
}

TEST(TruncatedBlocks, CutShortTheyAreAbsent) {
  for (const auto& r : readers()) {
    EXPECT_TRUE(r.found(r.block)) << r.what;
    // Only the HTML block's final NUL lies outside what its offsets cover;
    // a PNG whose rows are all there decodes without the last chunk's
    // checksum and the 12-byte IEND after it.
    const std::string_view what = r.what;
    const std::size_t needed = r.block.size() - (what == "HTML Format" ? 1
                                                 : what == "PNG"       ? 16
                                                                       : 0);
    for (std::size_t n = 0; n < needed; ++n)
      EXPECT_FALSE(r.found(Bytes(r.block.begin(), r.block.begin() + static_cast<long>(n))))
          << r.what << " cut to " << n << " bytes";
  }
  // Text without its NUL ends with its block.
  const Bytes text = build_unicode_text("abc");
  for (std::size_t n = 0; n <= text.size(); ++n)
    EXPECT_EQ(read_unicode_text(Bytes(text.begin(), text.begin() + static_cast<long>(n))),
              std::string("abc").substr(0, std::min<std::size_t>(n / 2, 3)));
}

TEST(TruncatedBlocks, ChangedBytesAreReadWithinTheBlock) {
  std::mt19937 rng(11);
  for (const auto& r : readers()) {
    for (int round = 0; round < 2000; ++round) {
      Bytes b = r.block;
      for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips)
        b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
      (void)r.found(b);
    }
  }
}

}  // namespace
}  // namespace velkaro::core::platform
