// Any bytes either decode to a message whose encoding decodes to the same
// value, or fail with an error value.

#include <cstdlib>

#include "core/protocol/clipboard_content.hpp"
#include "core/protocol/data_message.hpp"
#include "core/protocol/message.hpp"
#include "core/protocol/message_text.hpp"

using namespace velkaro::core::protocol;

namespace {

// Compared through the bytes, since a NaN never equals itself.
template <typename Decode, typename Encode>
void check_round_trip(std::span<const std::uint8_t> input, Decode decode, Encode encode) {
  auto first = decode(input);
  if (!first) {
    (void)first.error().text();
    return;
  }
  const auto bytes = encode(*first);
  auto second = decode(bytes);
  if (!second) std::abort();
  if (encode(*second) != bytes) std::abort();
  (void)diagnostic_text(*second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  check_round_trip(
      input, [](auto b) { return decode_message(b); },
      [](const Message& m) { return encode_message(m); });
  check_round_trip(
      input, [](auto b) { return decode_data_message(b); },
      [](const DataMessage& m) { return encode_data_message(m); });
  check_round_trip(
      input, [](auto b) { return decode_clipboard_content(b); },
      [](const ClipboardContent& c) {
        (void)describe_clipboard_content(c);
        return encode_clipboard_content(c);
      });
  return 0;
}
