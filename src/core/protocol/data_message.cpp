#include "core/protocol/data_message.hpp"

#include "core/protocol/record_codec.hpp"

namespace velkaro::core::protocol {

std::vector<std::uint8_t> encode_data_message(const DataMessage& message) {
  std::vector<std::uint8_t> out;
  CborWriter w(out);
  encode(w, message);
  return out;
}

WireResult<DataMessage> decode_data_message(std::span<const std::uint8_t> bytes) {
  CborReader r(bytes);
  return decode_data_message(r);
}

}  // namespace velkaro::core::protocol
