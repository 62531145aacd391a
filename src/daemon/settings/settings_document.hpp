#pragma once
// The text of daemon.json: read strictly (but forgiving under "shortcuts")
// through the JSON engine's record reader, and written pretty with a fixed
// key order.

#include <string>
#include <string_view>

#include "daemon/settings/settings_types.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::settings {

// Reads a settings document strictly; the error names the first fault (with
// its line and column when it lies in the text).
Result<DaemonSettings> read_settings_document(std::string_view text);
// The document as saved: fixed key order, two-space indent, no final line feed.
std::string write_settings_document(const DaemonSettings& settings);

}  // namespace velkaro::daemon::settings
