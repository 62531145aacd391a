#pragma once

// What the update code needs of the desktop shell: the page events, the
// settings file and the system's opener. The shell implements them; tests
// record what reaches them.

#include <string_view>

#include "runtime/result.hpp"

namespace velkaro::ui::updates {

// Sends a named event with a JSON payload to every web page of the program.
class PageEventSink {
 public:
  virtual ~PageEventSink() = default;
  virtual Result<void> emit_to_pages(std::string_view event, std::string_view payload_json) = 0;
};

// The desktop settings file, read at the moment of each call.
class UpdateSettingsFile {
 public:
  virtual ~UpdateSettingsFile() = default;
  // `autoInstallUpdates` of ui-settings.json (true when the file has none).
  virtual bool load_auto_install_setting() = 0;
};

// Opens an address with the system's default handler (the shell's open
// action with the default verb). The address is handed over as one
// argument, never as part of a command line.
class AddressOpener {
 public:
  virtual ~AddressOpener() = default;
  virtual Result<void> open_address(std::string_view address) = 0;
};

}  // namespace velkaro::ui::updates
