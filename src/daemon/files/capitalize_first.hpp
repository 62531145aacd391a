#pragma once
// Turning a reason into the body of a notice: its first character in upper
// case.

#include <string>
#include <string_view>

namespace velkaro::daemon::files {

// The text with its first character replaced by its full Unicode upper-case
// mapping, which may be several characters ("ß" gives "SS"). The rest, an
// empty text and a text that does not start with valid UTF-8 stay as they are.
std::string capitalize_first(std::string_view text);

}  // namespace velkaro::daemon::files
