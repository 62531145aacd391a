#pragma once

// The text form in which the updater key and a release's signature travel:
// standard base64 of UTF-8 text, with white space allowed around it.

#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace velkaro::ui::updates {

// Trims Unicode white space at both ends, decodes the rest as strict base64
// and checks that the bytes are UTF-8. Fails with "not base64: {}" or
// "not text: {}".
Result<std::string> decode_release_text(std::string_view text);

}  // namespace velkaro::ui::updates
