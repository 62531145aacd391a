#include "daemon/virtual_files/virtual_formats.hpp"

#include <gtest/gtest.h>

#include "log_lines.hpp"
#include "virtual_fixture.hpp"

namespace velkaro::daemon::virtual_files {
namespace {

using core::protocol::ClipboardFile;
using Bytes = std::vector<std::uint8_t>;
using testing::folder_with_file;
using testing::image_content;
using testing::red_green_png;

constexpr VirtualFormatIds kIds{0xC001, 0xC002, 0xC003, 0xC004};

TEST(VirtualFormatsTest, RequestsMatchByFormatAspectAndMedium) {
  using K = VirtualFormatKind;
  const VirtualContent files = folder_with_file();
  const VirtualContent image = image_content(2, 1, red_green_png());
  struct Case {
    const char* what;
    FormatRequest request;
    std::expected<VirtualFormat, HResult> on_files;
    std::expected<VirtualFormat, HResult> on_image;
  };
  const auto no = [](HResult h) { return std::unexpected(h); };
  const Case cases[] = {
      {"descriptor",
       {kIds.descriptor},
       VirtualFormat{K::kDescriptor},
       VirtualFormat{K::kDescriptor}},
      {"descriptor, any medium with global memory among them",
       {kIds.descriptor, kDvAspectContent, 7, kTymedHGlobal | kTymedIStream},
       VirtualFormat{K::kDescriptor},
       VirtualFormat{K::kDescriptor}},
      {"drop effect",
       {kIds.drop_effect},
       VirtualFormat{K::kDropEffect},
       VirtualFormat{K::kDropEffect}},
      {"contents keep their index",
       {kIds.contents, kDvAspectContent, 1, kTymedIStream},
       VirtualFormat{K::kContents, 1},
       VirtualFormat{K::kContents, 1}},
      {"contents as global memory",
       {kIds.contents, kDvAspectContent, 0, kTymedHGlobal},
       no(kDvEFormatEtc),
       no(kDvEFormatEtc)},
      {"descriptor as a stream",
       {kIds.descriptor, kDvAspectContent, -1, kTymedIStream},
       no(kDvEFormatEtc),
       no(kDvEFormatEtc)},
      {"thumbnail",
       {kIds.contents, kDvAspectThumbnail, 0, kTymedIStream},
       no(kDvEDvAspect),
       no(kDvEDvAspect)},
      {"png", {kIds.png}, no(kDvEFormatEtc), VirtualFormat{K::kPng}},
      {"bitmap", {kCfDibV5}, no(kDvEFormatEtc), VirtualFormat{K::kBitmap}},
      {"bitmap as a stream",
       {kCfDibV5, kDvAspectContent, -1, kTymedIStream},
       no(kDvEFormatEtc),
       no(kDvEFormatEtc)},
      {"text", {1}, no(kDvEFormatEtc), no(kDvEFormatEtc)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(format_matches(files, c.request, kIds), c.on_files);
    EXPECT_EQ(format_matches(image, c.request, kIds), c.on_image);
  }
}

TEST(VirtualFormatsTest, AFormatWhoseRegistrationFailedMatchesNothing) {
  const VirtualContent files = folder_with_file();
  const VirtualFormatIds none{0, 0, 0, 0};
  for (auto media : {kTymedHGlobal, kTymedIStream}) {
    EXPECT_EQ(format_matches(files, {0, kDvAspectContent, 0, media}, none),
              std::unexpected(kDvEFormatEtc));
  }
}

TEST(VirtualFormatsTest, ListsThreeFormatsForFilesAndFiveWithPngFirstForAnImage) {
  const auto files = listed_formats(folder_with_file(), kDataDirGet, kIds);
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(*files, (std::vector<FormatRequest>{{kIds.descriptor, 1, -1, kTymedHGlobal},
                                                {kIds.contents, 1, -1, kTymedIStream},
                                                {kIds.drop_effect, 1, -1, kTymedHGlobal}}));
  const auto image = listed_formats(image_content(2, 1, red_green_png()), kDataDirGet, kIds);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(*image, (std::vector<FormatRequest>{{kIds.png, 1, -1, kTymedHGlobal},
                                                {kCfDibV5, 1, -1, kTymedHGlobal},
                                                {kIds.descriptor, 1, -1, kTymedHGlobal},
                                                {kIds.contents, 1, -1, kTymedIStream},
                                                {kIds.drop_effect, 1, -1, kTymedHGlobal}}));
  EXPECT_EQ(listed_formats(folder_with_file(), kDataDirSet, kIds), std::unexpected(kENotImpl));
}

TEST(VirtualFormatsTest, GlobalFormatsHandOutTheDescriptorTheDropEffectAndThePng) {
  VirtualContent files = folder_with_file();
  auto descriptor = virtual_data(files, {VirtualFormatKind::kDescriptor});
  ASSERT_TRUE(descriptor.has_value());
  const auto& d = std::get<GlobalData>(*descriptor).bytes;
  EXPECT_EQ(d.size(), 1188u);
  EXPECT_EQ(Bytes(d.begin(), d.end()), files.descriptor);

  auto effect = virtual_data(files, {VirtualFormatKind::kDropEffect});
  ASSERT_TRUE(effect.has_value());
  const auto& e = std::get<GlobalData>(*effect).bytes;
  EXPECT_EQ(Bytes(e.begin(), e.end()), (Bytes{1, 0, 0, 0}));

  VirtualContent image = image_content(2, 1, red_green_png());
  auto png = virtual_data(image, {VirtualFormatKind::kPng});
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(std::get<GlobalData>(*png).bytes.data(), image.image->data());
}

TEST(VirtualFormatsTest, ContentsOfAMissingIndexOrAFolderAreRefusedThoughTheRequestMatches) {
  VirtualContent files = folder_with_file();
  for (std::int32_t index : {-1, 0, 2, 1000}) {
    SCOPED_TRACE(index);
    const FormatRequest request{kIds.contents, kDvAspectContent, index, kTymedIStream};
    // QueryGetData says yes to any index; only GetData looks at it.
    auto format = format_matches(files, request, kIds);
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(virtual_data(files, *format).error(), kDvELindex);
  }
  auto file = virtual_data(files, {VirtualFormatKind::kContents, 1});
  ASSERT_TRUE(file.has_value());
  const FileStreamState& stream = std::get<StreamData>(*file).stream;
  EXPECT_EQ(stream.name(), std::u16string(u"b.txt\0", 6));
  EXPECT_EQ(stream.size(), 5u);
  EXPECT_EQ(stream.index(), 1u);
  EXPECT_EQ(stream.position(), 0u);
}

TEST(VirtualFormatsTest, AFileToPullInAnObjectThatPullsNothingIsRefused) {
  const std::vector<ClipboardFile> files = {{"remote.bin", 10, std::nullopt}};
  VirtualContent content = *virtual_files_content(files, std::nullopt);
  EXPECT_EQ(virtual_data(content, {VirtualFormatKind::kContents, 0}).error(), kDvELindex);

  auto [jobs, queue] = runtime::unbounded_queue<transfer::PullJob>();
  content.requester.emplace(jobs, runtime::system_clock());
  auto pulled = virtual_data(content, {VirtualFormatKind::kContents, 0});
  ASSERT_TRUE(pulled.has_value());
  EXPECT_EQ(std::get<StreamData>(*pulled).stream.size(), 10u);
}

TEST(VirtualFormatsTest, TheBitmapIsBuiltOnTheFirstRequestAndKept) {
  VirtualContent image = image_content(2, 1, red_green_png());
  auto first = virtual_data(image, {VirtualFormatKind::kBitmap});
  ASSERT_TRUE(first.has_value()) << first.error();
  const auto bytes = std::get<GlobalData>(*first).bytes;
  ASSERT_EQ(bytes.size(), 124u + 8);
  // One row, blue green red alpha a pixel.
  EXPECT_EQ(Bytes(bytes.begin() + 124, bytes.end()), (Bytes{0, 0, 255, 255, 0, 255, 0, 128}));
  auto second = virtual_data(image, {VirtualFormatKind::kBitmap});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(std::get<GlobalData>(*second).bytes.data(), bytes.data());
}

TEST(VirtualFormatsTest, AnImageThatCannotBeRenderedIsRefusedEveryTimeWithADebugLine) {
  struct Case {
    const char* what;
    std::uint32_t width, height;
    Bytes png;
    std::string reason;
  };
  const Case cases[] = {
      {"not a PNG", 2, 1, Bytes{'n', 'o', 't'}, ""},
      {"another size than announced", 3, 1, red_green_png(), "clipboard image is not 3x1"},
      // 2^30 pixels are refused before the decoder or the bitmap allocate.
      {"too many pixels", 1u << 15, 1u << 15, red_green_png(), "clipboard image is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    velkaro::testing::LogLines log;
    VirtualContent image = image_content(c.width, c.height, c.png);
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(virtual_data(image, {VirtualFormatKind::kBitmap}).error(), kDvEFormatEtc);
      EXPECT_TRUE(image.bitmap.empty());
    }
    std::size_t logged = 0;
    for (const auto& line : log.lines()) {
      if (line.starts_with("debug The image could not be rendered as a bitmap: ") &&
          line.find(c.reason) != std::string::npos) {
        ++logged;
      }
    }
    EXPECT_EQ(logged, 2u);
  }
}

}  // namespace
}  // namespace velkaro::daemon::virtual_files
