#pragma once

// UTF-8 for the whole program: checking, decoding one sequence at a time and
// encoding. Valid means the shortest form, no encoded surrogate and nothing
// past U+10FFFF (RFC 3629).

#include <cstddef>
#include <string>
#include <string_view>

namespace velkaro::runtime {

struct Utf8Step {
  enum class Status : unsigned char {
    kValid,
    kInvalid,    // a byte that cannot stand where it stands
    kTruncated,  // the text ends inside a sequence that was fine so far
  };
  Status status = Status::kValid;
  char32_t code_point = 0;
  // Valid: the sequence's bytes. Otherwise the maximal subpart: the bytes
  // that began a well-formed sequence before it broke off (at least 1), the
  // unit that a decoder replaces by one U+FFFD.
  std::size_t length = 0;
  // Not valid: the index of the byte that broke the sequence (for kTruncated
  // the text's end).
  std::size_t fault_at = 0;

  bool valid() const { return status == Status::kValid; }
};

// Decodes the sequence that starts `text`, which must not be empty.
Utf8Step decode_utf8(std::string_view text);

// Whether all of `text` is valid UTF-8.
bool is_valid_utf8(std::string_view text);

// Appends one code point (at most U+10FFFF, not a surrogate) as UTF-8.
void append_utf8(std::string& out, char32_t c);

// U+FFFD, which stands for every broken piece when text is repaired.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

}  // namespace velkaro::runtime
