#include "daemon/files/copy_names.hpp"

#include <array>

namespace velkaro::daemon::files {

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ascii_upper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_upper(text[i]) != upper[i]) return false;
  }
  return true;
}

// Device names that Windows opens instead of a file, with any extension.
bool is_reserved_device(std::string_view piece) {
  std::string_view stem = piece.substr(0, piece.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  for (auto name : kNames) {
    if (equals_ascii_upper(stem, name)) return true;
  }
  // COM1 to COM9 and LPT1 to LPT9, also with a superscript 1, 2 or 3.
  if (stem.size() < 4) return false;
  const auto prefix = stem.substr(0, 3);
  if (!equals_ascii_upper(prefix, "COM") && !equals_ascii_upper(prefix, "LPT")) return false;
  const auto digit = stem.substr(3);
  if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
  return digit == "\u00B9" || digit == "\u00B2" || digit == "\u00B3";
}

bool is_plain_name(std::string_view piece) {
  if (piece.empty() || piece.back() == '.' || piece.back() == ' ') return false;
  for (const char c : piece) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20) return false;
    switch (c) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '/':
      case '\\':
      case '|':
      case '?':
      case '*':
        return false;
      default:
        break;
    }
  }
  return !is_reserved_device(piece);
}

}  // namespace

// UTF-8 text as a path: Windows converts it to UTF-16; elsewhere a path is
// bytes and keeps them as they are.
std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

Result<std::filesystem::path> check_file_name(const std::filesystem::path& base,
                                              std::string_view relative) {
  auto path = base;
  std::size_t at = 0;
  for (;;) {
    const auto slash = relative.find('/', at);
    const auto piece =
        relative.substr(at, slash == std::string_view::npos ? relative.npos : slash - at);
    if (!is_plain_name(piece)) {
      return fail("the clipboard holds a file name that is not allowed: " + std::string(relative));
    }
    path /= path_from_utf8(piece);
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return path;
}

std::string copy_display_name(std::span<const core::protocol::ClipboardFile> entries) {
  std::size_t top_level = 0;
  const core::protocol::ClipboardFile* only = nullptr;
  for (const auto& entry : entries) {
    if (entry.path.find('/') != std::string::npos) continue;
    ++top_level;
    only = &entry;
  }
  if (top_level == 1) return only->path;
  return std::to_string(top_level) + " items";
}

}  // namespace velkaro::daemon::files
