// Any line as a control message: it either fails with one error (positioned
// when the kind was never recognised, since that can only happen while the
// text is walked), or its written form reads back equal and writes the same
// bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ipc/messages/ipc_message.hpp"

using namespace velkaro::ipc::messages;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto message = read_ipc_message(line);
  if (!message) {
    if (!message.error().kind && message.error().text().find(" at line ") == std::string::npos) {
      std::abort();
    }
    return 0;
  }
  std::string first = write_ipc_message(*message);
  auto again = read_ipc_message(first);
  if (!again || !(*again == *message)) std::abort();
  if (write_ipc_message(*again) != first) std::abort();
  (void)describe_ipc_message(*again);
  return 0;
}
