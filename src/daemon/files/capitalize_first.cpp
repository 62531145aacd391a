#include "daemon/files/capitalize_first.hpp"

#include "core/text/unicode_upper_case.hpp"
#include "runtime/utf8.hpp"

namespace velkaro::daemon::files {

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return std::string(text);
  const auto first = runtime::decode_utf8(text);
  if (!first.valid()) return std::string(text);
  const auto* mapping = core::find_upper_case(first.code_point);
  if (mapping == nullptr) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < mapping->length; ++i) runtime::append_utf8(out, mapping->upper[i]);
  out.append(text.substr(first.length));
  return out;
}

}  // namespace velkaro::daemon::files
