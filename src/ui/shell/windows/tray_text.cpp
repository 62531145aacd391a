#include "ui/shell/windows/tray_text.hpp"

#include "runtime/utf16.hpp"

namespace velkaro::ui::shell::windows {

namespace {
bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
}  // namespace

std::u16string utf16_cut(std::string_view text, std::size_t max_units) {
  std::u16string units = runtime::utf8_to_utf16(text);
  if (units.size() <= max_units) return units;
  std::size_t end = max_units;
  // The conversion pairs every surrogate, so a high one last means its low
  // half is past the cut.
  if (end > 0 && is_high_surrogate(units[end - 1])) --end;
  units.resize(end);
  return units;
}

}  // namespace velkaro::ui::shell::windows
