// Any text through the value tree: it either fails with an error or rewrites
// to a fixed point (written, read again, written again gives the same text).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ipc/json/text_reader.hpp"
#include "ipc/json/writer.hpp"

using namespace velkaro::ipc::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = parse_json(text);
  if (!tree) return 0;
  std::string first = to_compact(*tree);
  auto again = parse_json(first);
  if (!again) std::abort();
  if (!(*again == *tree)) std::abort();
  if (to_compact(*again) != first) std::abort();
  return 0;
}
