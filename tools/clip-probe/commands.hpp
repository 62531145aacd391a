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
#ifdef _WIN32
// paste DIR [--read BYTES]: the virtual files on the clipboard into DIR.
int run_paste(Args args);
#endif

}  // namespace velkaro::tools::clip_probe
