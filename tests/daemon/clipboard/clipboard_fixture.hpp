#pragma once
// A clipboard task's read state over the scripted fake clipboard, with a
// temporary folder for copied files and helpers to play another program.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/png_codec.hpp"
#include "core/protocol/clipboard_content.hpp"
#include "daemon/clipboard/clipboard_read_state.hpp"
#include "daemon/clipboard/read_local_clipboard.hpp"
#include "fake_clipboard.hpp"
#include "runtime/utf16.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::clipboard::testing_support {

namespace fs = std::filesystem;

inline void write_bytes(const fs::path& path, std::size_t size, char fill = 'x') {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

// A solid 3x2 image.
inline core::platform::DecodedImage small_image() {
  core::platform::DecodedImage image{3, 2, {}};
  for (int i = 0; i < 6; ++i) image.pixels.insert(image.pixels.end(), {200, 10, 30, 255});
  return image;
}

class ClipboardFixture {
 public:
  ClipboardFixture() { state.offers = std::make_shared<files::OfferQueue>(); }

  // Another program copies these blocks.
  void copy(fakes::FakeBlocks blocks) { fake->copy(std::move(blocks)); }
  static std::pair<std::string, std::vector<std::uint8_t>> files_block(
      const std::vector<fs::path>& paths) {
    std::vector<std::u16string> names;
    for (const auto& p : paths) names.push_back(runtime::utf8_to_utf16(p.string()));
    return {std::string(fakes::kFakeFilesFormat), core::platform::build_dropfiles(names)};
  }
  static std::pair<std::string, std::vector<std::uint8_t>> text_block(std::string_view text) {
    return {std::string(fakes::kFakeTextFormat), core::platform::build_unicode_text(text)};
  }
  static std::pair<std::string, std::vector<std::uint8_t>> html_block(std::string_view html) {
    return {std::string(fakes::kFakeHtmlFormat), core::platform::build_html_format(html)};
  }
  static std::pair<std::string, std::vector<std::uint8_t>> png_block() {
    return {std::string(fakes::kFakePngFormat), *core::platform::encode_png_rgba(small_image())};
  }

  Result<std::optional<ClipboardToSend>> read() {
    return read_local_clipboard(clipboard, state, settings);
  }
  // A read that must give a content; its decoded form.
  core::protocol::ClipboardContent read_content() {
    auto result = read();
    if (!result) throw std::runtime_error("read failed: " + result.error().chain_text());
    if (!*result) throw std::runtime_error("read gave nothing");
    return *core::protocol::decode_clipboard_content((*result)->bytes);
  }

  std::shared_ptr<fakes::FakeClipboardState> fake = std::make_shared<fakes::FakeClipboardState>();
  fakes::FakeClipboard clipboard{fake};
  ClipboardReadState state;
  ClipboardReadSettings settings{4096ULL * 1'048'576, true, true};
  testing::TempDir dir;
};

}  // namespace velkaro::daemon::clipboard::testing_support
