#pragma once

// DNS messages as multicast DNS uses them (RFC 1035, 6762, 6763): the header,
// questions and resource records of the types that service discovery needs
// (PTR, SRV, TXT, A, AAAA); other records are kept with their data unread.
// Names are lists of labels, so that an instance name may hold dots. The
// reader takes packets from anyone on the network: every length, offset and
// compression pointer is checked, and a malformed packet is an error value.

#include <asio/ip/address.hpp>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace velkaro::daemon::network::dns {

using Name = std::vector<std::string>;

inline constexpr std::uint16_t kTypeA = 1;
inline constexpr std::uint16_t kTypePtr = 12;
inline constexpr std::uint16_t kTypeTxt = 16;
inline constexpr std::uint16_t kTypeAaaa = 28;
inline constexpr std::uint16_t kTypeSrv = 33;
inline constexpr std::uint16_t kTypeAny = 255;
inline constexpr std::uint16_t kClassIn = 1;
// The top bit of a question's class asks for a unicast answer; of a
// record's class it says the record replaces what the cache holds.
inline constexpr std::uint16_t kClassTopBit = 0x8000;
inline constexpr std::uint16_t kFlagResponse = 0x8000;
inline constexpr std::uint16_t kFlagAuthoritative = 0x0400;

inline constexpr std::size_t kMaxLabel = 63;
inline constexpr std::size_t kMaxNameWire = 255;

struct Question {
  Name name;
  std::uint16_t type = 0;
  std::uint16_t klass = kClassIn;  // without the top bit
  bool unicast_response = false;
  friend bool operator==(const Question&, const Question&) = default;
};

struct Record {
  Name name;
  std::uint16_t type = 0;
  std::uint16_t klass = kClassIn;  // without the top bit
  bool cache_flush = false;
  std::uint32_t ttl = 0;
  // PTR: the name pointed to; SRV: the host.
  Name target;
  // SRV
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  // TXT: the strings, each up to 255 bytes
  std::vector<std::string> texts;
  // A, AAAA
  asio::ip::address address;
  // any other type: the data as it came
  std::vector<std::uint8_t> raw;
  friend bool operator==(const Record&, const Record&) = default;
};

struct Message {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<Question> questions;
  std::vector<Record> answers;
  std::vector<Record> authorities;
  std::vector<Record> additionals;
  bool is_response() const { return (flags & kFlagResponse) != 0; }
  friend bool operator==(const Message&, const Message&) = default;
};

// Reads one packet. Fails on anything out of bounds, a label of more than 63
// bytes, a name of more than 255, a compression pointer that does not point
// back before itself, reserved label types, and record data that does not
// fit its declared length.
Result<Message> parse_message(std::span<const std::uint8_t> packet);

// Writes a packet, compressing repeated name endings. Fails when a label is
// empty or longer than 63 bytes, a name longer than 255, or a TXT string
// longer than 255.
Result<std::vector<std::uint8_t>> encode_message(const Message& message);

// "a.b.local." from its labels, and back (a name written with dots only).
std::string name_text(const Name& name);
Name name_from_text(std::string_view text);
// Names compare without regard to ASCII case.
bool same_name(const Name& a, const Name& b);

}  // namespace velkaro::daemon::network::dns
