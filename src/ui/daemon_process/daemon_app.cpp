#include "ui/daemon_process/daemon_app.hpp"

#include <cstdio>

namespace velkaro::ui::daemon_process {

void write_to_stdout(std::string_view line) {
  // One write for the line and its end, so lines of other threads never
  // land inside it.
  std::string out(line);
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace velkaro::ui::daemon_process
