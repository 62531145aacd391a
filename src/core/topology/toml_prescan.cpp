#include "core/topology/toml_prescan.hpp"

#include <fmt/format.h>

#include <string>

#include "runtime/utf8.hpp"

namespace velkaro::core {
namespace {

using Fault = std::optional<std::string>;

bool is_bare_key_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// The text for a character that the TOML library is not given: printable
// ones as they are, control characters as \u{XX}.
std::string shown(std::string_view doc, std::size_t j) {
  const auto c = static_cast<unsigned char>(doc[j]);
  if (c < 0x20 || c == 0x7F) return fmt::format("\\u{{{:x}}}", c);
  return std::string(doc.substr(j, runtime::decode_utf8(doc.substr(j)).length));
}

// Line and column (in bytes, from 1) of the byte at `j`.
std::string place(std::string_view doc, std::size_t j) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < j; ++k) {
    if (doc[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(j - line_start + 1);
}

Fault non_ascii(std::string_view doc, std::size_t j) {
  return "unexpected character '" + shown(doc, j) + "'" + place(doc, j);
}

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Moves `i` past the string that opens there (a quote), or to the end of its
// line when it is not closed there; multi-line strings run to their closing
// triple quote. A broken string is left for the TOML reader to name. In a
// multi-line basic string the reader tests the character after a backslash,
// and after a line-ending backslash the first one past the white space, with
// the white-space check that is broken beyond ASCII (see below); such a
// character is refused here.
Fault skip_string(std::string_view doc, std::size_t& i) {
  const char quote = doc[i];
  const std::string triple(3, quote);
  const bool multi_line = doc.substr(i, 3) == triple;
  std::size_t j = i + (multi_line ? 3 : 1);
  while (j < doc.size()) {
    const char c = doc[j];
    if (c == '\\' && quote == '"') {
      ++j;
      if (multi_line && j < doc.size()) {
        if (!is_ascii(doc[j])) return non_ascii(doc, j);
        std::size_t k = j;
        while (k < doc.size() &&
               (doc[k] == ' ' || doc[k] == '\t' || doc[k] == '\r' || doc[k] == '\n')) {
          ++k;
        }
        if (k > j && k < doc.size() && !is_ascii(doc[k])) return non_ascii(doc, k);
      }
      ++j;
      continue;
    }
    if (multi_line) {
      if (doc.substr(j, 3) == triple) {
        i = j + 3;
        return std::nullopt;
      }
    } else if (c == quote) {
      i = j + 1;
      return std::nullopt;
    } else if (c == '\n') {
      i = j;
      return std::nullopt;
    }
    ++j;
  }
  i = doc.size();
  return std::nullopt;
}

// Whether a key or a value may begin after `c`: after `=`, in an array or
// inline table, or after the dot of a dotted key.
bool opens_key_or_value(char c) { return c == '=' || c == '[' || c == ',' || c == '{' || c == '.'; }

// Whether `c` ends a value for the TOML reader: ASCII white space, a line
// break, `]`, `}`, `,` or `#`.
bool ends_value(char c) {
  return c == ' ' || c == '\t' || (c >= '\n' && c <= '\r') || c == ']' || c == '}' || c == ',' ||
         c == '#';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the value that begins at `i` is one the reader takes for a date
// with a space in place of the `T` and then finds a lone digit after the
// space, as in `2000-01-01 1`: it asserts that more of the time follows.
// This repeats the reader's first look at the value: the characters up to
// where the value ends (at most 127 of them), underscores skipped, must be
// ten, begin with a digit, have dashes fifth and eighth, and hold none of
// the letters or signs that make it read the value as another kind.
bool date_then_lone_digit(std::string_view doc, std::size_t i) {
  constexpr std::size_t kMaxLook = 127;
  if (!is_digit(doc[i])) return false;
  std::string chars;
  std::size_t j = i;
  for (; j < doc.size() && !ends_value(doc[j]); ++j) {
    if (j - i >= kMaxLook) return false;
    const char c = doc[j];
    if (c == '_') continue;
    chars.push_back(c);
    const std::size_t n = chars.size();
    if (n > 10) return false;
    const char lower = static_cast<char>(c | 0x20);
    const bool after_zero = n == 2 && chars[0] == '0';
    if (c == '+' || c == '.' || c == ':' || lower == 't' || lower == 'z') return false;
    if ((lower == 'b' || lower == 'o' || lower == 'x') && after_zero) return false;
    if (lower == 'e' && n >= 2 && n <= 4) return false;
  }
  if (chars.size() != 10 || chars[4] != '-' || chars[7] != '-') return false;
  return j + 2 < doc.size() && doc[j] == ' ' && is_digit(doc[j + 1]) && ends_value(doc[j + 2]);
}

}  // namespace

// toml++ 3.3 breaks on some text instead of failing with an error,
// so they never reach it:
// - it asserts (and where it may, assumes) that the first key of a table
//   header begins with a bare key character or a quote, so `[;]` stops the
//   program; such a header gets the text the reader has for it;
// - it asserts that an array element does not begin with `}`;
// - it asserts that a time follows a date and a space when one digit does,
//   so `2000-01-01 1` gets the text the reader has for it;
// - its test for non-ASCII white space reaches an unreachable point for most
//   of Latin-1, Greek, Cyrillic, the kana and the Arabic forms, and it runs
//   it on every character outside strings and comments. TOML allows no
//   character beyond ASCII there, so one is refused at once.
// Lines that begin with `[` inside a value that spans lines are arrays, not
// headers.
Fault unsafe_for_the_reader(std::string_view doc) {
  bool line_begins = true;  // nothing but white space since the line began
  std::string open;         // the arrays and inline tables of values left open
  char previous = '\n';     // the last character outside white space and comments
  std::size_t i = 0;
  while (i < doc.size()) {
    const char c = doc[i];
    if (c == '\n') {
      ++i;
      line_begins = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') {
      while (i < doc.size() && doc[i] != '\n') ++i;
      continue;
    }
    // A quote opens a string only where a key or a value may begin; the
    // reader takes any other one for a broken value and goes on testing
    // the characters after it.
    if ((c == '"' || c == '\'') && (line_begins || opens_key_or_value(previous))) {
      if (auto fault = skip_string(doc, i)) return fault;
      line_begins = false;
      previous = c;
      continue;
    }
    if (!is_ascii(c)) return non_ascii(doc, i);
    if (c == '[' && line_begins && open.empty()) {
      // As the reader walks a header: `[`, white space, for an array of
      // tables a second `[` right after the first (apart, the reader refuses
      // them) and white space again, then the key.
      auto skip_blanks = [&](std::size_t j) {
        while (j < doc.size() && (doc[j] == ' ' || doc[j] == '\t')) ++j;
        return j;
      };
      std::size_t j = skip_blanks(i + 1);
      const bool apart = j > i + 1;
      if (j < doc.size() && doc[j] == '[' && !apart) j = skip_blanks(j + 1);
      if (j < doc.size() && !(doc[j] == '[' && apart)) {
        const char k = doc[j];
        if (!is_bare_key_character(k) && k != '"' && k != '\'' && k != ']') {
          return "expected bare key starting character or string delimiter, saw '" + shown(doc, j) +
                 "'" + place(doc, j);
        }
      }
      i = j;
      line_begins = false;
      previous = '[';
      continue;
    }
    const bool in_array = !open.empty() && open.back() == '[';
    const bool value_begins =
        (previous == '=' && !line_begins) || ((previous == '[' || previous == ',') && in_array);
    if (value_begins && date_then_lone_digit(doc, i))
      return "Error while parsing value: could not determine value type" + place(doc, i);
    line_begins = false;
    previous = c;
    if (c == '[' || c == '{') {
      open.push_back(c);
    } else if (c == ']' && !open.empty() && open.back() == '[') {
      open.pop_back();
    } else if (c == '}' && !open.empty()) {
      if (open.back() == '[') return "unexpected character '}'" + place(doc, i);
      open.pop_back();
    }
    ++i;
  }
  return std::nullopt;
}

}  // namespace velkaro::core
