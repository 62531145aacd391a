// clip-probe seq: the clipboard's sequence number.

#include <iostream>

#include "commands.hpp"
#include "probe_output.hpp"

namespace velkaro::tools::clip_probe {

int run_seq(Args args) {
  if (!args.empty()) {
    std::cerr << "usage: clip-probe seq\n";
    return 2;
  }
  auto clipboard = open_clipboard();
  if (!clipboard) return 1;
  print_sequence(clipboard->sequence_number());
  return 0;
}

}  // namespace velkaro::tools::clip_probe
