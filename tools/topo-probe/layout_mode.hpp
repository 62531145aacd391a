#pragma once

// topo-probe's layout mode: runs the topology editor's operations on the
// daemon files in a folder, one command a line, so the saved layout, its
// refusals and the settings they touch can be checked from outside.

#include <filesystem>
#include <istream>
#include <ostream>

namespace velkaro::tools {

// Returns the exit code: 0, or 2 for a line that is not a command.
int run_layout_mode(const std::filesystem::path& folder, std::istream& in, std::ostream& out);

}  // namespace velkaro::tools
