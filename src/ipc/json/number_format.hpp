#pragma once

#include <cstdint>
#include <string>

namespace velkaro::ipc::json {

// Appends an unsigned or signed integer in decimal.
void append_unsigned(std::string& out, std::uint64_t v);
void append_signed(std::string& out, std::int64_t v);

// Appends a double as the shortest digit string that reads back to the same
// value, laid out by its decimal exponent p (the value lies in [10^(p-1), 10^p)):
// plain digits with ".0" or an inner point for p in 1..16, "0.000ddd" for p in
// -4..0, and "d.ddde<p-1>" otherwise. Zero is "0.0" (or "-0.0"); infinities and
// NaN are written as `null`.
void append_f64(std::string& out, double v);

}  // namespace velkaro::ipc::json
