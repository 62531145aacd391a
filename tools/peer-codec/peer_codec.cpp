// Developer tool for the peer encoding.
//   peer-codec encode '{"type": "MouseMove", "dx": -5, "dy": 3, "timestamp_ms": 1000}'
//   peer-codec decode '82 09 80'
// `encode` reads one flat JSON object (strings, integers, numbers, booleans)
// with a small parser of its own and prints the message's bytes in hex;
// `decode` prints the message's diagnostic form or the decoder's error text.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/protocol/message.hpp"
#include "core/protocol/message_text.hpp"
#include "peer_hex.hpp"
#include "peer_json.hpp"

using namespace velkaro::core;
using namespace velkaro::core::protocol;

namespace {}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: peer-codec encode <json> | decode <hex>\n");
    return 2;
  }
  const std::string_view command = argv[1];
  if (command == "encode") {
    auto message = message_from_json(argv[2]);
    if (!message) {
      std::fprintf(stderr, "Error: not a message this tool can encode: %s\n", argv[2]);
      return 1;
    }
    const auto bytes = encode_message(*message);
    for (std::size_t i = 0; i < bytes.size(); ++i) std::printf(i ? " %02X" : "%02X", bytes[i]);
    std::printf("\n");
    return 0;
  }
  if (command == "decode") {
    auto bytes = parse_hex(argv[2]);
    if (!bytes) {
      std::fprintf(stderr, "Error: not hexadecimal bytes\n");
      return 1;
    }
    auto message = decode_message(*bytes);
    if (!message) {
      std::printf("%s\n", message.error().text().c_str());
      return 1;
    }
    std::printf("%s\n", diagnostic_text(*message).c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: peer-codec encode <json> | decode <hex>\n");
  return 2;
}
