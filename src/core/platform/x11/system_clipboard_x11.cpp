// Before Xlib, which defines Status as a macro.
#include "runtime/utf16.hpp"
#include "runtime/utf8.hpp"
// clang-format off
#include "core/platform/x11/system_clipboard_x11.hpp"
// clang-format on

#include <X11/Xatom.h>

#include <algorithm>

#include "core/platform/png_codec.hpp"
#include "core/platform/x11/uri_list.hpp"

namespace velkaro::core::platform::x11 {
namespace {

using Bytes = std::vector<unsigned char>;

std::shared_ptr<const Bytes> shared_bytes(std::string_view text) {
  return std::make_shared<const Bytes>(text.begin(), text.end());
}

std::string latin1_to_utf8(const Bytes& bytes) {
  std::string out;
  for (unsigned char c : bytes) runtime::append_utf8(out, c);
  return out;
}

// STRING holds Latin-1; characters beyond it become "?".
std::string utf8_to_latin1(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const auto step = runtime::decode_utf8(text);
    out.push_back(step.valid() && step.code_point < 0x100 ? static_cast<char>(step.code_point)
                                                          : '?');
    text.remove_prefix(step.length);
  }
  return out;
}

std::optional<std::string> utf8_text(const Bytes& bytes) {
  std::string text(bytes.begin(), bytes.end());
  if (!runtime::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// text/html in UTF-8, or in UTF-16 when it starts with a byte order mark
// (as some browsers write it); trailing NULs are dropped.
std::optional<std::string> html_text(Bytes bytes) {
  if (bytes.size() >= 2 &&
      ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    const bool little = bytes[0] == 0xFF;
    std::u16string wide;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      wide.push_back(static_cast<char16_t>(little ? bytes[i] | bytes[i + 1] << 8
                                                  : bytes[i] << 8 | bytes[i + 1]));
    while (!wide.empty() && wide.back() == 0) wide.pop_back();
    if (!runtime::is_valid_utf16(wide)) return std::nullopt;
    return runtime::utf16_to_utf8(wide);
  }
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    bytes.erase(bytes.begin(), bytes.begin() + 3);
  return utf8_text(bytes);
}

}  // namespace

SystemClipboardX11::SystemClipboardX11(std::shared_ptr<ClipboardThread> thread,
                                       SelectionReader reader)
    : thread_(std::move(thread)), reader_(std::move(reader)), atoms_(reader_.atoms()) {}

std::uint32_t SystemClipboardX11::sequence_number() { return thread_->sequence_number(); }

void SystemClipboardX11::set_read_timeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(reader_mu_);
  reader_.set_timeout(timeout);
}

std::optional<SelectionAnswer> SystemClipboardX11::fetch_first(std::initializer_list<Atom> wanted) {
  std::lock_guard lock(reader_mu_);
  const auto offered = reader_.targets();
  if (!offered) return std::nullopt;
  for (Atom target : wanted) {
    if (std::find(offered->begin(), offered->end(), target) == offered->end()) continue;
    auto answer = reader_.fetch(target);
    if (!answer || answer->format != 8) continue;
    // Text may come typed as UTF8_STRING whatever its target's name; all
    // else must come as what was asked for.
    const bool text_type =
        answer->type == atoms_.utf8_string && target != atoms_.string && target != atoms_.image_png;
    if (answer->type != target && !text_type) continue;
    return answer;
  }
  return std::nullopt;
}

Result<std::optional<std::vector<std::filesystem::path>>> SystemClipboardX11::read_files() {
  if (auto own = thread_->owned()) return own->files;
  std::optional<std::vector<std::filesystem::path>> none;
  auto answer = fetch_first({atoms_.uri_list});
  if (!answer) return none;
  const std::string text(answer->bytes.begin(), answer->bytes.end());
  return read_uri_list(text);
}

Result<std::optional<std::string>> SystemClipboardX11::read_text() {
  if (auto own = thread_->owned()) return own->text;
  for (Atom target : {atoms_.utf8_string, atoms_.text_plain_utf8, atoms_.string}) {
    auto answer = fetch_first({target});
    if (!answer) continue;
    std::optional<std::string> text =
        target == atoms_.string ? latin1_to_utf8(answer->bytes) : utf8_text(answer->bytes);
    if (text) return text;
  }
  return std::optional<std::string>{};
}

Result<std::optional<std::string>> SystemClipboardX11::read_html() {
  if (auto own = thread_->owned()) return own->html;
  auto answer = fetch_first({atoms_.text_html});
  if (!answer) return std::optional<std::string>{};
  return html_text(std::move(answer->bytes));
}

Result<std::optional<DecodedImage>> SystemClipboardX11::read_image() {
  if (auto own = thread_->owned()) return own->image;
  auto answer = fetch_first({atoms_.image_png});
  if (!answer) return std::optional<DecodedImage>{};
  auto image = decode_png_image(answer->bytes);
  if (!image) {
    if (image.error().text() == "clipboard image is too large")
      return fail(std::move(image).error());
    return std::optional<DecodedImage>{};  // not a PNG we can read: absent
  }
  return std::optional<DecodedImage>(std::move(*image));
}

Result<void> SystemClipboardX11::clear() { return thread_->put(nullptr); }

void SystemClipboardX11::add_text_targets(OwnedContent& content, std::string_view text) const {
  const auto utf8 = shared_bytes(text);
  content.targets.push_back({atoms_.utf8_string, atoms_.utf8_string, utf8});
  content.targets.push_back({atoms_.text_plain_utf8, atoms_.text_plain_utf8, utf8});
  content.targets.push_back({atoms_.string, XA_STRING, shared_bytes(utf8_to_latin1(text))});
}

Result<void> SystemClipboardX11::put_files(std::span<const std::filesystem::path> paths) {
  auto content = std::make_shared<OwnedContent>();
  content->files.emplace(paths.begin(), paths.end());
  const std::string uris = build_uri_list(paths);
  content->targets.push_back({atoms_.uri_list, atoms_.uri_list, shared_bytes(uris)});
  // File managers of GNOME paste a copy from this one.
  std::string gnome = "copy";
  for (std::size_t at = 0; at < uris.size();) {
    const std::size_t end = uris.find("\r\n", at);
    gnome += "\n" + uris.substr(at, end - at);
    at = end + 2;
  }
  content->targets.push_back(
      {atoms_.gnome_copied_files, atoms_.gnome_copied_files, shared_bytes(gnome)});
  return thread_->put(std::move(content));
}

Result<void> SystemClipboardX11::put_text(std::string_view text) {
  auto content = std::make_shared<OwnedContent>();
  content->text = std::string(text);
  add_text_targets(*content, text);
  return thread_->put(std::move(content));
}

Result<void> SystemClipboardX11::put_html(std::string_view html,
                                          std::optional<std::string_view> text) {
  auto content = std::make_shared<OwnedContent>();
  content->html = std::string(html);
  content->text = std::string(text.value_or(""));
  content->targets.push_back({atoms_.text_html, atoms_.text_html, shared_bytes(html)});
  add_text_targets(*content, *content->text);
  return thread_->put(std::move(content));
}

Result<void> SystemClipboardX11::put_image(const DecodedImage& image,
                                           std::span<const std::uint8_t> png) {
  auto content = std::make_shared<OwnedContent>();
  content->image = image;
  std::shared_ptr<const Bytes> bytes;
  if (png.empty()) {
    auto encoded = encode_png_rgba(image);
    if (!encoded) return fail(std::move(encoded).error());
    bytes = std::make_shared<const Bytes>(encoded->begin(), encoded->end());
  } else {
    bytes = std::make_shared<const Bytes>(png.begin(), png.end());
  }
  content->targets.push_back({atoms_.image_png, atoms_.image_png, std::move(bytes)});
  return thread_->put(std::move(content));
}

}  // namespace velkaro::core::platform::x11
