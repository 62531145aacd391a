#pragma once

// The system clipboard as the clipboard exchange sees it: a sequence number
// that changes whenever another program (or this one) replaces the content,
// four formats to read, and puts that each replace what the clipboard held.
// X11 serves it from the CLIPBOARD selection, Windows from its clipboard.
//
// Reads: an error when the clipboard could not be reached at all (another
// program kept it busy, the display went away) or an image is over the size
// limit; nullopt when the format is absent, unreadable or not valid text.
// Callers treat both alike, as an absent format; the error says why.
// Puts: an error carries the platform's own text.
//
// Every call blocks (for at most about a second on X11, 200 ms of retries on
// Windows); callers run them on the blocking pool. One object may be used
// from several threads, one call at a time each.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/decoded_image.hpp"
#include "runtime/result.hpp"

namespace velkaro::core::platform {

class SystemClipboard {
 public:
  virtual ~SystemClipboard() = default;

  // Changes with every new owner of the clipboard, our own writes included;
  // 0 when the platform cannot tell.
  virtual std::uint32_t sequence_number() = 0;

  // The copied files and folders, as local paths in the list's order.
  virtual Result<std::optional<std::vector<std::filesystem::path>>> read_files() = 0;
  // Plain text, as UTF-8.
  virtual Result<std::optional<std::string>> read_text() = 0;
  // The HTML fragment (not the whole document), as UTF-8.
  virtual Result<std::optional<std::string>> read_html() = 0;
  // The image, as 8-bit RGBA pixels, rows top first.
  virtual Result<std::optional<DecodedImage>> read_image() = 0;

  // Empties the clipboard (on X11: gives up the selection).
  virtual Result<void> clear() = 0;
  // A list of files and folders, pasted by file managers as a copy.
  virtual Result<void> put_files(std::span<const std::filesystem::path> paths) = 0;
  virtual Result<void> put_text(std::string_view text) = 0;
  // The HTML fragment together with plain text; without `text` an empty
  // plain text goes beside the HTML.
  virtual Result<void> put_html(std::string_view html, std::optional<std::string_view> text) = 0;
  // The image as a bitmap and as PNG. `png` is offered unchanged; when it is
  // empty it is encoded from the pixels.
  virtual Result<void> put_image(const DecodedImage& image, std::span<const std::uint8_t> png) = 0;
};

// The clipboard of the platform the program is built for. On X11 the first
// call opens its own display connection and starts the thread that owns the
// selection; later calls share it while any object it returned lives.
Result<std::unique_ptr<SystemClipboard>> platform_system_clipboard();

}  // namespace velkaro::core::platform
