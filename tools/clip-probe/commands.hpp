#pragma once

// The subcommands of clip-probe. Each takes the arguments after its name and
// returns the exit code: 0 done, 1 the clipboard failed, 2 bad arguments.

#include <span>
#include <string_view>

namespace velkaro::tools::clip_probe {

using Args = std::span<const std::string_view>;

int run_read(Args args);
int run_write(Args args);
int run_seq(Args args);

}  // namespace velkaro::tools::clip_probe
