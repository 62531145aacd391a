#pragma once

// SystemClipboard on the X11 CLIPBOARD selection.

#include <memory>
#include <mutex>

#include "core/platform/clipboard.hpp"
#include "core/platform/x11/clipboard_thread_x11.hpp"
#include "core/platform/x11/selection_reader_x11.hpp"

namespace velkaro::core::platform::x11 {

class SystemClipboardX11 final : public SystemClipboard {
 public:
  SystemClipboardX11(std::shared_ptr<ClipboardThread> thread, SelectionReader reader);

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

  // How long a read waits for each answer or chunk (1 s).
  void set_read_timeout(std::chrono::milliseconds timeout);

 private:
  // The answer for the first of `wanted` that the owner lists and answers
  // with format 8 and one of `types` (the target itself when empty).
  std::optional<SelectionAnswer> fetch_first(std::initializer_list<Atom> wanted);
  void add_text_targets(OwnedContent& content, std::string_view text) const;

  std::shared_ptr<ClipboardThread> thread_;
  std::mutex reader_mu_;
  SelectionReader reader_;  // under reader_mu_
  ClipboardAtoms atoms_;
};

}  // namespace velkaro::core::platform::x11
