// Any text through the settings reader: it fails with a text, or gives
// settings whose saved document reads back to the same settings and is
// written again byte for byte. A text the reader takes is always JSON, and
// the shortcuts it gives are always a usable pair.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "daemon/settings/settings_document.hpp"
#include "ipc/json/text_reader.hpp"

using namespace velkaro::daemon::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = read_settings_document(text);
  if (!settings) {
    if (settings.error().text().empty()) std::abort();
    return 0;
  }
  if (!velkaro::ipc::json::parse_json(text)) std::abort();
  if (!check_shortcuts(settings->shortcuts.back, settings->shortcuts.keep)) std::abort();
  const std::string saved = write_settings_document(*settings);
  auto again = read_settings_document(saved);
  if (!again) std::abort();
  if (!(*again == *settings)) std::abort();
  if (write_settings_document(*again) != saved) std::abort();
  return 0;
}
