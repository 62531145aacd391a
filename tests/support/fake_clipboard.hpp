#pragma once

// A system clipboard for tests that holds its formats as the byte blocks the
// Windows clipboard would hold ("CF_UNICODETEXT", "HTML Format", "PNG",
// "CF_DIBV5", "CF_DIB", "CF_HDROP"), read and written through the same
// codecs as the real layer. The test plays the other programs: it copies
// blocks of its own (well or badly formed), turns sequence numbers off, or
// keeps the clipboard busy for a while.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/platform/clipboard.hpp"
#include "core/platform/dib.hpp"
#include "core/platform/dropfiles.hpp"
#include "core/platform/html_format.hpp"
#include "core/platform/platform.hpp"
#include "core/platform/png_codec.hpp"
#include "core/platform/unicode_text.hpp"
#include "runtime/utf16.hpp"

namespace velkaro::fakes {

inline constexpr std::string_view kFakeTextFormat = "CF_UNICODETEXT";
inline constexpr std::string_view kFakeHtmlFormat = "HTML Format";
inline constexpr std::string_view kFakePngFormat = "PNG";
inline constexpr std::string_view kFakeDibV5Format = "CF_DIBV5";
inline constexpr std::string_view kFakeDibFormat = "CF_DIB";
inline constexpr std::string_view kFakeFilesFormat = "CF_HDROP";

using FakeBlocks = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;

// What a FakeClipboard shares with its test.
struct FakeClipboardState {
  std::mutex mu;
  FakeBlocks blocks;
  std::uint32_t sequence = 1;
  bool sequence_unavailable = false;  // sequence_number() answers 0
  std::chrono::steady_clock::time_point busy_until{};
  std::optional<std::string> put_failure;  // every put and clear fails with this text
  int writes = 0;                          // puts and clears that succeeded
  int reads = 0;                           // read calls, busy or not

  // Another program copies: the blocks replace the content, and the
  // sequence number moves on.
  void copy(FakeBlocks new_blocks) {
    std::lock_guard lock(mu);
    blocks = std::move(new_blocks);
    ++sequence;
  }
  void copy_text(std::string_view text) {
    copy({{std::string(kFakeTextFormat), core::platform::build_unicode_text(text)}});
  }
  // Another program holds the clipboard open for `span` from now.
  void hold_busy(std::chrono::milliseconds span) {
    std::lock_guard lock(mu);
    busy_until = std::chrono::steady_clock::now() + span;
  }
  std::optional<std::vector<std::uint8_t>> block(std::string_view name) {
    std::lock_guard lock(mu);
    auto it = blocks.find(name);
    if (it == blocks.end()) return std::nullopt;
    return it->second;
  }
};

class FakeClipboard final : public core::platform::SystemClipboard {
 public:
  explicit FakeClipboard(std::shared_ptr<FakeClipboardState> state) : s_(std::move(state)) {}

  std::uint32_t sequence_number() override {
    std::lock_guard lock(s_->mu);
    return s_->sequence_unavailable ? 0 : s_->sequence;
  }

  Result<std::optional<std::vector<std::filesystem::path>>> read_files() override {
    auto block = open_for_read(kFakeFilesFormat);
    if (!block) return fail(std::move(block).error());
    std::optional<std::vector<std::filesystem::path>> out;
    if (!*block) return out;
    auto names = core::platform::read_dropfiles(**block);
    if (!names) return out;
    out.emplace();
    for (const auto& name : *names) out->emplace_back(runtime::utf16_to_utf8(name));
    return out;
  }

  Result<std::optional<std::string>> read_text() override {
    auto block = open_for_read(kFakeTextFormat);
    if (!block) return fail(std::move(block).error());
    if (!*block) return std::optional<std::string>{};
    return core::platform::read_unicode_text(**block);
  }

  Result<std::optional<std::string>> read_html() override {
    auto block = open_for_read(kFakeHtmlFormat);
    if (!block) return fail(std::move(block).error());
    if (!*block) return std::optional<std::string>{};
    return core::platform::read_html_fragment(**block);
  }

  Result<std::optional<core::platform::DecodedImage>> read_image() override {
    using core::platform::DecodedImage;
    if (auto png = open_for_read(kFakePngFormat); !png) {
      return fail(std::move(png).error());
    } else if (*png) {
      auto image = core::platform::decode_png_image(**png);
      if (!image) return fail(std::move(image).error());
      return std::optional<DecodedImage>(std::move(*image));
    }
    for (auto name : {kFakeDibV5Format, kFakeDibFormat}) {
      auto dib = open_for_read(name);
      if (!dib) return fail(std::move(dib).error());
      if (*dib) return core::platform::read_dib(**dib);
    }
    return std::optional<DecodedImage>{};
  }

  Result<void> clear() override { return write({}); }

  Result<void> put_files(std::span<const std::filesystem::path> paths) override {
    std::vector<std::u16string> names;
    for (const auto& p : paths) names.push_back(runtime::utf8_to_utf16(p.string()));
    return write({{std::string(kFakeFilesFormat), core::platform::build_dropfiles(names)}});
  }

  Result<void> put_text(std::string_view text) override {
    return write({{std::string(kFakeTextFormat), core::platform::build_unicode_text(text)}});
  }

  Result<void> put_html(std::string_view html, std::optional<std::string_view> text) override {
    return write(
        {{std::string(kFakeTextFormat), core::platform::build_unicode_text(text.value_or(""))},
         {std::string(kFakeHtmlFormat), core::platform::build_html_format(html)}});
  }

  Result<void> put_image(const core::platform::DecodedImage& image,
                         std::span<const std::uint8_t> png) override {
    std::vector<std::uint8_t> png_bytes(png.begin(), png.end());
    if (png_bytes.empty()) {
      auto encoded = core::platform::encode_png_rgba(image);
      if (!encoded) return fail(std::move(encoded).error());
      png_bytes = std::move(*encoded);
    }
    return write({{std::string(kFakeDibV5Format), core::platform::build_dibv5(image)},
                  {std::string(kFakePngFormat), std::move(png_bytes)}});
  }

 private:
  // Waits as the Windows layer does: every 20 ms for up to 200 ms.
  bool wait_until_free() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    for (;;) {
      {
        std::lock_guard lock(s_->mu);
        if (std::chrono::steady_clock::now() >= s_->busy_until) return true;
      }
      if (std::chrono::steady_clock::now() >= give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  static Error busy_error() {
    return core::platform::platform_error("the clipboard is held open by another program");
  }

  Result<std::optional<std::vector<std::uint8_t>>> open_for_read(std::string_view name) {
    {
      std::lock_guard lock(s_->mu);
      ++s_->reads;
    }
    if (!wait_until_free()) return fail(busy_error());
    std::lock_guard lock(s_->mu);
    auto it = s_->blocks.find(name);
    if (it == s_->blocks.end()) return std::optional<std::vector<std::uint8_t>>{};
    return std::optional<std::vector<std::uint8_t>>(it->second);
  }

  Result<void> write(FakeBlocks blocks) {
    if (!wait_until_free()) return fail(busy_error());
    std::lock_guard lock(s_->mu);
    if (s_->put_failure) return fail(core::platform::platform_error(*s_->put_failure));
    s_->blocks = std::move(blocks);
    ++s_->sequence;
    ++s_->writes;
    return {};
  }

  std::shared_ptr<FakeClipboardState> s_;
};

}  // namespace velkaro::fakes
