#pragma once

// Reading a web address by the WHATWG URL Standard, as far as the download
// page needs it: the scheme (lower case after reading) and, for the special
// schemes with a host (http, https, ws, wss, ftp), the normalised address
// with its host, port, path, query and fragment. Other schemes are read as
// the scheme and an opaque rest.
//
// Hosts with characters beyond ASCII would need IDNA processing, which this
// reader does not do: it refuses them.

#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace velkaro::ui::updates {

struct WebAddress {
  std::string scheme;
  std::string href;  // the serialised, normalised address
};

// The address, or the reader's description of why the text is none.
Result<WebAddress> parse_web_address(std::string_view text);

}  // namespace velkaro::ui::updates
