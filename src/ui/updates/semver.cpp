#include "ui/updates/semver.hpp"

#include <algorithm>
#include <charconv>

namespace velkaro::ui::updates {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// "0" or a digit string without a leading zero that fits 64 bits.
std::optional<std::uint64_t> numeric_part(std::string_view s) {
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; numeric ones without
// a leading zero when `numeric_strict`.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_strict) {
  std::vector<std::string> out;
  for (;;) {
    const auto dot = s.find('.');
    const auto id = s.substr(0, dot);
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return std::nullopt;
    if (numeric_strict && id.size() > 1 && id.front() == '0' && all_digits(id)) {
      return std::nullopt;
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

// Numeric below non-numeric; numeric ones by length, then digit by digit
// (their value, as they carry no leading zero, and still a total order on
// texts that do); others in ASCII order.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a);
  const bool bn = all_digits(b);
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  if (an && a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_lists(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  const auto n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  return a.size() <=> b.size();
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  auto core = text;
  std::string_view pre;
  std::string_view build;
  bool has_pre = false;
  bool has_build = false;
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = numeric_part(core.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    core = i < 2 ? core.substr(dot + 1) : std::string_view();
  }
  if (has_pre) {
    auto ids = identifiers(pre, true);
    if (!ids) return std::nullopt;
    v.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = identifiers(build, false);
    if (!ids) return std::nullopt;
    v.build = std::move(*ids);
  }
  return v;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  const bool ap = !a.pre_release.empty();
  const bool bp = !b.pre_release.empty();
  if (ap != bp) return ap ? std::strong_ordering::less : std::strong_ordering::greater;
  if (auto c = compare_lists(a.pre_release, b.pre_release); c != 0) return c;
  return compare_lists(a.build, b.build);
}

bool version_below(std::string_view version, const std::optional<std::string>& threshold) {
  if (!threshold) return false;
  const auto v = parse_semver(version);
  const auto t = parse_semver(*threshold);
  return v && t && compare_semver(*v, *t) < 0;
}

}  // namespace velkaro::ui::updates
