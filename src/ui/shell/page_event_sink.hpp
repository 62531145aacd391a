#pragma once

// How every part of the desktop program reaches the web page: named events
// with a JSON payload. The shell implements it; tests record what reaches it.

#include <string_view>

#include "runtime/result.hpp"

namespace velkaro::ui::shell {

// Sends a named event with a JSON payload to every web page of the program.
class PageEventSink {
 public:
  virtual ~PageEventSink() = default;
  virtual Result<void> emit_to_pages(std::string_view event, std::string_view payload_json) = 0;
};

}  // namespace velkaro::ui::shell
