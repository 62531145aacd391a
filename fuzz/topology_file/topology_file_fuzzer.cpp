// Any text as a saved topology file: it either fails with a positioned error
// or its indented rewrite reads back equal and rewrites to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ipc/records/topology_file.hpp"

using namespace velkaro::ipc::records;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto topology = parse_topology_json(text);
  if (!topology) {
    if (topology.error().text().find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  std::string first;
  write_topology_pretty(*topology, first);
  auto again = parse_topology_json(first);
  if (!again || !(*again == *topology)) std::abort();
  std::string second;
  write_topology_pretty(*again, second);
  if (second != first) std::abort();
  return 0;
}
