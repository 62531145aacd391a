// Any packet from the network either reads into a message whose writing
// reads back and writes the same bytes again, or fails with an error value.

#include <cstdlib>

#include "daemon/network/dns_message.hpp"

using namespace velkaro::daemon::network::dns;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto first = parse_message(std::span<const std::uint8_t>(data, size));
  if (!first) {
    (void)first.error().text();
    return 0;
  }
  auto bytes = encode_message(*first);
  if (!bytes) std::abort();
  auto second = parse_message(*bytes);
  if (!second) std::abort();
  auto again = encode_message(*second);
  if (!again || *again != *bytes) std::abort();
  return 0;
}
