#include "ipc/json/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace velkaro::ipc::json {

void append_unsigned(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_signed(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_f64(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  if (v == 0) {
    out.append(std::signbit(v) ? "-0.0" : "0.0");
    return;
  }
  // Shortest round-trip digits in scientific form: "-d.ddde+XX".
  char sci[40];
  auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char* p = sci;
  const char* end = r.ptr;
  const char* e = static_cast<const char*>(std::memchr(p, 'e', end - p));
  bool negative = *p == '-';
  if (negative) ++p;
  char digits[20];
  int n = 0;
  for (const char* q = p; q < e; ++q) {
    if (*q != '.') digits[n++] = *q;
  }
  int exp10 = 0;
  std::from_chars(e + 1 + (e[1] == '+'), end, exp10);
  const int point = exp10 + 1;  // p: digits before the decimal point

  char buf[48];
  char* o = buf;
  if (negative) *o++ = '-';
  if (point >= 1 && point <= 16) {
    if (n <= point) {
      std::memcpy(o, digits, n);
      o += n;
      for (int i = n; i < point; ++i) *o++ = '0';
      *o++ = '.';
      *o++ = '0';
    } else {
      std::memcpy(o, digits, point);
      o += point;
      *o++ = '.';
      std::memcpy(o, digits + point, n - point);
      o += n - point;
    }
  } else if (point >= -4 && point <= 0) {
    *o++ = '0';
    *o++ = '.';
    for (int i = 0; i < -point; ++i) *o++ = '0';
    std::memcpy(o, digits, n);
    o += n;
  } else {
    *o++ = digits[0];
    if (n > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, n - 1);
      o += n - 1;
    }
    *o++ = 'e';
    o = std::to_chars(o, buf + sizeof buf, point - 1).ptr;
  }
  out.append(buf, o);
}

}  // namespace velkaro::ipc::json
