#include "ui/config/page_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "runtime/logging.hpp"
#include "ui/config/page_file_slot.hpp"

namespace velkaro::ui::config {

namespace {

spdlog::logger& config_log() {
  static auto logger = runtime::make_module_logger("velkaro_ui::config");
  return *logger;
}

// No file of the page comes near this; a larger size means a damaged
// table, and nothing that large is allocated for it.
constexpr std::uint64_t kLargestPageFile = 256ull << 20;

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kContentTypes{{
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".svg", "image/svg+xml"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".txt", "text/plain"},
}};

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
    return a == std::tolower(static_cast<unsigned char>(b));
  });
}

Result<std::string> decompress(const PageFileEntry& entry) {
  if (entry.size > kLargestPageFile) {
    return fail("its stored size " + std::to_string(entry.size) + " is beyond any page file");
  }
  std::string bytes(static_cast<std::size_t>(entry.size), '\0');
  std::size_t decoded = bytes.size();
  // An empty output buffer must still be a valid pointer for the decoder.
  auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
  const auto result = BrotliDecoderDecompress(
      entry.compressed.size(), reinterpret_cast<const std::uint8_t*>(entry.compressed.data()),
      &decoded, out);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return fail("its brotli stream does not decode to " + std::to_string(entry.size) + " bytes");
  }
  if (decoded != bytes.size()) {
    return fail("its brotli stream decodes to " + std::to_string(decoded) + " bytes, not " +
                std::to_string(entry.size));
  }
  return bytes;
}

}  // namespace

const PageFileEntry* find_page_file(const PageFileTable& table, std::string_view key) {
  if (table.entries.empty() || table.slots.empty()) return nullptr;
  const auto slot = page_file_slot(key, table.seed, table.slots.size());
  const auto index = table.slots[slot];
  if (index < 0 || static_cast<std::size_t>(index) >= table.entries.size()) return nullptr;
  const auto& entry = table.entries[static_cast<std::size_t>(index)];
  return entry.key == key ? &entry : nullptr;
}

std::string_view page_content_type(std::string_view key) {
  for (const auto& [extension, type] : kContentTypes) {
    if (ends_with_ignoring_case(key, extension)) return type;
  }
  return "application/octet-stream";
}

Result<std::optional<PageFile>> page_file(const PageFileTable& table, std::string_view key) {
  const auto* entry = find_page_file(table, key);
  if (entry == nullptr) return std::optional<PageFile>();
  auto bytes = decompress(*entry);
  if (!bytes) {
    auto error = std::move(bytes.error())
                     .context("The page file " + std::string(entry->key) + " is damaged");
    config_log().error("{}", error.chain_text());
    return fail(std::move(error));
  }
  return PageFile{std::move(*bytes), page_content_type(entry->key)};
}

}  // namespace velkaro::ui::config
