#include "core/platform/windows/system_clipboard_windows.hpp"

#include <shellapi.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "core/platform/dib.hpp"
#include "core/platform/dropfiles.hpp"
#include "core/platform/html_format.hpp"
#include "core/platform/platform.hpp"
#include "core/platform/png_codec.hpp"
#include "core/platform/unicode_text.hpp"
#include "core/platform/windows/win32_error.hpp"

namespace velkaro::core::platform::windows {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Block = std::pair<UINT, Bytes>;

constexpr auto kRetryEvery = std::chrono::milliseconds(20);
constexpr auto kRetryFor = std::chrono::milliseconds(200);

UINT html_format() {
  static const UINT id = ::RegisterClipboardFormatW(L"HTML Format");
  return id;
}
UINT png_format() {
  static const UINT id = ::RegisterClipboardFormatW(L"PNG");
  return id;
}

// A message-only window to own what we put: opened without a window, the
// clipboard takes no data.
class OwnerWindow {
 public:
  OwnerWindow()
      : hwnd_(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr)) {}
  ~OwnerWindow() {
    if (hwnd_) ::DestroyWindow(hwnd_);
  }
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_;
};

// The clipboard held open for one call.
class ClipboardOpen {
 public:
  // Retries while another program holds the clipboard; the last failure's
  // text when it still does after 200 ms.
  static Result<ClipboardOpen> open(HWND owner) {
    const auto give_up = std::chrono::steady_clock::now() + kRetryFor;
    for (;;) {
      if (::OpenClipboard(owner)) return ClipboardOpen();
      const std::string text = last_os_error_text();
      if (std::chrono::steady_clock::now() >= give_up)
        return fail(platform_error("cannot open the clipboard: " + text));
      std::this_thread::sleep_for(kRetryEvery);
    }
  }
  ClipboardOpen(ClipboardOpen&& other) noexcept : open_(std::exchange(other.open_, false)) {}
  ClipboardOpen& operator=(ClipboardOpen&&) = delete;
  ~ClipboardOpen() {
    if (open_) ::CloseClipboard();
  }

 private:
  ClipboardOpen() = default;
  bool open_ = true;
};

// A copy of the format's bytes, no more than its global block holds;
// nothing when the format is absent or its data cannot be had.
std::optional<Bytes> format_bytes(UINT format) {
  if (format == 0 || !::IsClipboardFormatAvailable(format)) return std::nullopt;
  HANDLE data = ::GetClipboardData(format);
  if (!data) return std::nullopt;
  const SIZE_T size = ::GlobalSize(data);
  const auto* p = static_cast<const std::uint8_t*>(::GlobalLock(data));
  if (!p) return std::nullopt;
  Bytes bytes(p, p + size);
  ::GlobalUnlock(data);
  return bytes;
}

Result<std::optional<Bytes>> read_format(UINT format) {
  auto open = ClipboardOpen::open(nullptr);
  if (!open) return fail(std::move(open).error());
  return format_bytes(format);
}

Result<HGLOBAL> global_copy(const Bytes& bytes) {
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
  if (!block) return fail(platform_error(last_os_error_text()));
  void* p = ::GlobalLock(block);
  if (!p) {
    const std::string text = last_os_error_text();
    ::GlobalFree(block);
    return fail(platform_error(text));
  }
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  ::GlobalUnlock(block);
  return block;
}

// Empties the clipboard and puts each block; any failure is the result.
Result<void> replace_with(std::vector<Block> blocks) {
  OwnerWindow owner;
  if (!owner.get()) return fail(platform_error(last_os_error_text()));
  auto open = ClipboardOpen::open(owner.get());
  if (!open) return fail(std::move(open).error());
  if (!::EmptyClipboard()) return fail(platform_error(last_os_error_text()));
  for (const auto& [format, bytes] : blocks) {
    if (format == 0) return fail(platform_error("a clipboard format could not be registered"));
    auto block = global_copy(bytes);
    if (!block) return fail(std::move(block).error());
    if (!::SetClipboardData(format, *block)) {
      const std::string text = last_os_error_text();
      ::GlobalFree(*block);
      return fail(platform_error(text));
    }
  }
  return {};
}

}  // namespace

std::uint32_t SystemClipboardWindows::sequence_number() { return ::GetClipboardSequenceNumber(); }

Result<std::optional<std::vector<std::filesystem::path>>> SystemClipboardWindows::read_files() {
  auto open = ClipboardOpen::open(nullptr);
  if (!open) return fail(std::move(open).error());
  std::optional<std::vector<std::filesystem::path>> files;
  // The block is checked first: DragQueryFileW trusts that its list ends
  // inside it.
  const auto bytes = format_bytes(CF_HDROP);
  if (!bytes || !read_dropfiles(*bytes)) return files;
  auto drop = static_cast<HDROP>(::GetClipboardData(CF_HDROP));
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  files.emplace();
  for (UINT i = 0; i < count; ++i) {
    const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
    std::wstring name(length + 1, L'\0');
    const UINT got = ::DragQueryFileW(drop, i, name.data(), length + 1);
    name.resize(got);
    files->emplace_back(std::move(name));
  }
  return files;
}

Result<std::optional<std::string>> SystemClipboardWindows::read_text() {
  auto bytes = read_format(CF_UNICODETEXT);
  if (!bytes) return fail(std::move(bytes).error());
  if (!*bytes) return std::optional<std::string>{};
  return read_unicode_text(**bytes);
}

Result<std::optional<std::string>> SystemClipboardWindows::read_html() {
  auto bytes = read_format(html_format());
  if (!bytes) return fail(std::move(bytes).error());
  if (!*bytes) return std::optional<std::string>{};
  return read_html_fragment(**bytes);
}

Result<std::optional<DecodedImage>> SystemClipboardWindows::read_image() {
  std::optional<Bytes> png, dib;
  {
    auto open = ClipboardOpen::open(nullptr);
    if (!open) return fail(std::move(open).error());
    png = format_bytes(png_format());
    dib = format_bytes(CF_DIBV5);
    if (!dib) dib = format_bytes(CF_DIB);
  }
  if (png) {
    auto image = decode_png_image(*png);
    if (image) return std::optional<DecodedImage>(std::move(*image));
    // Too many pixels is the answer; a PNG we cannot read leaves the bitmap.
    if (image.error().text() == "clipboard image is too large")
      return fail(std::move(image).error());
  }
  if (dib) return read_dib(*dib);
  return std::optional<DecodedImage>{};
}

Result<void> SystemClipboardWindows::clear() { return replace_with({}); }

Result<void> SystemClipboardWindows::put_files(std::span<const std::filesystem::path> paths) {
  std::vector<std::u16string> names;
  for (const auto& p : paths) {
    const std::wstring& wide = p.native();
    names.emplace_back(wide.begin(), wide.end());
  }
  return replace_with({{CF_HDROP, build_dropfiles(names)}});
}

Result<void> SystemClipboardWindows::put_text(std::string_view text) {
  return replace_with({{CF_UNICODETEXT, build_unicode_text(text)}});
}

Result<void> SystemClipboardWindows::put_html(std::string_view html,
                                              std::optional<std::string_view> text) {
  return replace_with({{CF_UNICODETEXT, build_unicode_text(text.value_or(""))},
                       {html_format(), build_html_format(html)}});
}

Result<void> SystemClipboardWindows::put_image(const DecodedImage& image,
                                               std::span<const std::uint8_t> png) {
  Bytes png_bytes(png.begin(), png.end());
  if (png_bytes.empty()) {
    auto encoded = encode_png_rgba(image);
    if (!encoded) return fail(std::move(encoded).error());
    png_bytes = std::move(*encoded);
  }
  return replace_with({{CF_DIBV5, build_dibv5(image)}, {png_format(), std::move(png_bytes)}});
}

}  // namespace velkaro::core::platform::windows
