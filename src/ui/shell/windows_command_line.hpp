#pragma once

// The command line that hands a Windows program exactly the arguments of an
// argument vector: Windows passes one text, and the program's C runtime
// splits it again by its quoting rules. Portable, so Linux tests check it.

#include <string>
#include <string_view>
#include <vector>

namespace velkaro::ui::shell {

// `program` in quotes (a Windows path holds no quote), then each argument,
// quoted where the C runtime's splitting needs it.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

// One argument as the C runtime reads it back unchanged.
std::string quote_windows_argument(std::string_view arg);

}  // namespace velkaro::ui::shell
