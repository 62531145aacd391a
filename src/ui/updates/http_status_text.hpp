#pragma once

// An HTTP status as people read it: the number and its standard reason
// phrase.

#include <string>

namespace velkaro::ui::updates {

// "404 Not Found"; a number without a registered phrase gets
// "<unknown status code>" in its place ("599 <unknown status code>").
std::string http_status_text(long status);

}  // namespace velkaro::ui::updates
