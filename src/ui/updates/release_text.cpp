#include "ui/updates/release_text.hpp"

#include "core/text/unicode_white_space.hpp"
#include "runtime/utf8.hpp"
#include "ui/updates/base64.hpp"

namespace velkaro::ui::updates {

Result<std::string> decode_release_text(std::string_view text) {
  auto bytes = decode_base64(core::trim_unicode_white_space(text));
  if (!bytes) return fail("not base64: " + bytes.error().text());
  std::string_view rest = *bytes;
  std::size_t offset = 0;
  while (!rest.empty()) {
    const auto step = runtime::decode_utf8(rest);
    if (!step.valid()) {
      return fail("not text: invalid UTF-8 sequence at byte " +
                  std::to_string(offset + step.fault_at));
    }
    rest.remove_prefix(step.length);
    offset += step.length;
  }
  return bytes;
}

}  // namespace velkaro::ui::updates
