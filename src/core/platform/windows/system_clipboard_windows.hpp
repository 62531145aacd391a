#pragma once

// SystemClipboard on the Win32 clipboard. Every call opens the clipboard,
// retrying every 20 ms for up to 200 ms while another program holds it, and
// closes it again before returning.

#include "core/platform/clipboard.hpp"

namespace velkaro::core::platform::windows {

class SystemClipboardWindows final : public SystemClipboard {
 public:
  std::uint32_t sequence_number() override;
  Result<std::optional<std::vector<std::filesystem::path>>> read_files() override;
  Result<std::optional<std::string>> read_text() override;
  Result<std::optional<std::string>> read_html() override;
  Result<std::optional<DecodedImage>> read_image() override;
  Result<void> clear() override;
  Result<void> put_files(std::span<const std::filesystem::path> paths) override;
  Result<void> put_text(std::string_view text) override;
  Result<void> put_html(std::string_view html, std::optional<std::string_view> text) override;
  Result<void> put_image(const DecodedImage& image, std::span<const std::uint8_t> png) override;
};

}  // namespace velkaro::core::platform::windows
