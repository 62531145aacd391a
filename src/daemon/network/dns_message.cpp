#include "daemon/network/dns_message.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <map>

namespace velkaro::daemon::network::dns {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_text(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// ---- reading ----

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> p) : p_(p) {}

  std::size_t pos() const { return pos_; }
  std::size_t size() const { return p_.size(); }

  Result<std::uint8_t> u8() {
    if (pos_ + 1 > p_.size()) return truncated();
    return p_[pos_++];
  }
  Result<std::uint16_t> u16() {
    if (pos_ + 2 > p_.size()) return truncated();
    const auto v = static_cast<std::uint16_t>((p_[pos_] << 8) | p_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  Result<std::uint32_t> u32() {
    if (pos_ + 4 > p_.size()) return truncated();
    const std::uint32_t v = (static_cast<std::uint32_t>(p_[pos_]) << 24) |
                            (static_cast<std::uint32_t>(p_[pos_ + 1]) << 16) |
                            (static_cast<std::uint32_t>(p_[pos_ + 2]) << 8) |
                            static_cast<std::uint32_t>(p_[pos_ + 3]);
    pos_ += 4;
    return v;
  }
  Result<std::span<const std::uint8_t>> bytes(std::size_t n) {
    if (n > p_.size() - pos_) return truncated();
    auto s = p_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

  // A name at the current position; the position moves past its bytes in
  // place (a pointer counts two bytes, what it points to is elsewhere).
  Result<Name> name() {
    Name out;
    std::size_t wire = 1;  // the final zero byte
    std::size_t at = pos_;
    bool jumped = false;
    // Each pointer must point before the label that holds it, so the walk
    // always moves backwards after a jump and cannot loop.
    std::size_t limit = at;
    for (;;) {
      if (at >= p_.size()) return truncated();
      const std::uint8_t len = p_[at];
      if ((len & 0xC0) == 0xC0) {
        if (at + 1 >= p_.size()) return truncated();
        const std::size_t target = (static_cast<std::size_t>(len & 0x3F) << 8) | p_[at + 1];
        if (!jumped) pos_ = at + 2;
        if (target >= (jumped ? limit : at)) {
          return fail(fmt::format("a name pointer at byte {} does not point back", at));
        }
        jumped = true;
        limit = target;
        at = target;
        continue;
      }
      if ((len & 0xC0) != 0) return fail(fmt::format("a reserved label type at byte {}", at));
      if (len == 0) {
        if (!jumped) pos_ = at + 1;
        return out;
      }
      if (at + 1 + len > p_.size()) return truncated();
      wire += 1 + static_cast<std::size_t>(len);
      if (wire > kMaxNameWire) return fail("a name longer than 255 bytes");
      out.emplace_back(reinterpret_cast<const char*>(p_.data() + at + 1), len);
      at += 1 + len;
    }
  }

 private:
  static std::unexpected<Error> truncated() { return fail("the packet ends inside a field"); }

  std::span<const std::uint8_t> p_;
  std::size_t pos_ = 0;
};

Result<Question> read_question(Reader& r) {
  Question q;
  auto name = r.name();
  if (!name) return std::unexpected(std::move(name.error()));
  q.name = std::move(*name);
  auto type = r.u16();
  if (!type) return std::unexpected(std::move(type.error()));
  auto klass = r.u16();
  if (!klass) return std::unexpected(std::move(klass.error()));
  q.type = *type;
  q.unicast_response = (*klass & kClassTopBit) != 0;
  q.klass = static_cast<std::uint16_t>(*klass & ~kClassTopBit);
  return q;
}

Result<Record> read_record(Reader& r) {
  Record rec;
  auto name = r.name();
  if (!name) return std::unexpected(std::move(name.error()));
  rec.name = std::move(*name);
  auto type = r.u16();
  auto klass = type ? r.u16() : Result<std::uint16_t>(std::unexpected(type.error()));
  auto ttl = klass ? r.u32() : Result<std::uint32_t>(std::unexpected(klass.error()));
  auto length = ttl ? r.u16() : Result<std::uint16_t>(std::unexpected(ttl.error()));
  if (!length) return std::unexpected(std::move(length.error()));
  rec.type = *type;
  rec.cache_flush = (*klass & kClassTopBit) != 0;
  rec.klass = static_cast<std::uint16_t>(*klass & ~kClassTopBit);
  rec.ttl = *ttl;
  const std::size_t start = r.pos();
  if (*length > r.size() - start) return fail("record data longer than the packet");
  const std::size_t end = start + *length;

  auto name_within = [&](Name& into) -> Result<void> {
    auto n = r.name();
    if (!n) return std::unexpected(std::move(n.error()));
    if (r.pos() > end) return fail("a name runs past its record's data");
    into = std::move(*n);
    return {};
  };

  switch (rec.type) {
    case kTypeA: {
      if (*length != 4) return fail("an A record whose data is not 4 bytes");
      auto b = r.bytes(4);
      asio::ip::address_v4::bytes_type v4{};
      std::copy(b->begin(), b->end(), v4.begin());
      rec.address = asio::ip::address_v4(v4);
      break;
    }
    case kTypeAaaa: {
      if (*length != 16) return fail("an AAAA record whose data is not 16 bytes");
      auto b = r.bytes(16);
      asio::ip::address_v6::bytes_type v6{};
      std::copy(b->begin(), b->end(), v6.begin());
      rec.address = asio::ip::address_v6(v6);
      break;
    }
    case kTypePtr: {
      if (auto ok = name_within(rec.target); !ok) return std::unexpected(std::move(ok.error()));
      break;
    }
    case kTypeSrv: {
      if (*length < 7) return fail("an SRV record too short for its fields");
      rec.priority = *r.u16();
      rec.weight = *r.u16();
      rec.port = *r.u16();
      if (auto ok = name_within(rec.target); !ok) return std::unexpected(std::move(ok.error()));
      break;
    }
    case kTypeTxt: {
      while (r.pos() < end) {
        const std::uint8_t n = *r.u8();
        if (n > end - r.pos()) return fail("a TXT string runs past its record's data");
        auto b = r.bytes(n);
        rec.texts.emplace_back(reinterpret_cast<const char*>(b->data()), b->size());
      }
      break;
    }
    default: {
      auto b = r.bytes(*length);
      rec.raw.assign(b->begin(), b->end());
      break;
    }
  }
  // Data after the fields (allowed, ignored) is skipped.
  if (r.pos() < end) (void)r.bytes(end - r.pos());
  return rec;
}

// ---- writing ----

class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
    out_.push_back(static_cast<std::uint8_t>(v));
  }
  void u32(std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out_.push_back(static_cast<std::uint8_t>(v >> s));
  }
  void bytes(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
  void bytes(std::span<const std::uint8_t> s) { out_.insert(out_.end(), s.begin(), s.end()); }
  std::size_t pos() const { return out_.size(); }
  void patch_u16(std::size_t at, std::uint16_t v) {
    out_[at] = static_cast<std::uint8_t>(v >> 8);
    out_[at + 1] = static_cast<std::uint8_t>(v);
  }

  Result<void> name(const Name& name) {
    std::size_t wire = 1;
    for (const auto& label : name) {
      if (label.empty() || label.size() > kMaxLabel) {
        return fail(fmt::format("the label \"{}\" is empty or longer than 63 bytes", label));
      }
      wire += 1 + label.size();
    }
    if (wire > kMaxNameWire) return fail("a name longer than 255 bytes");
    for (std::size_t i = 0; i < name.size(); ++i) {
      std::string key;
      for (std::size_t j = i; j < name.size(); ++j) key += lower_text(name[j]) + '\0';
      if (auto it = offsets_.find(key); it != offsets_.end()) {
        u16(static_cast<std::uint16_t>(0xC000 | it->second));
        return {};
      }
      if (pos() < 0x3FFF) offsets_.emplace(std::move(key), pos());
      u8(static_cast<std::uint8_t>(name[i].size()));
      bytes(name[i]);
    }
    u8(0);
    return {};
  }

  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
  std::map<std::string, std::size_t> offsets_;
};

Result<void> write_record(Writer& w, const Record& rec) {
  if (auto ok = w.name(rec.name); !ok) return ok;
  w.u16(rec.type);
  w.u16(static_cast<std::uint16_t>(rec.klass | (rec.cache_flush ? kClassTopBit : 0)));
  w.u32(rec.ttl);
  const std::size_t length_at = w.pos();
  w.u16(0);
  const std::size_t start = w.pos();
  switch (rec.type) {
    case kTypeA: {
      if (!rec.address.is_v4()) return fail("an A record needs an IPv4 address");
      w.bytes(std::span<const std::uint8_t>(rec.address.to_v4().to_bytes()));
      break;
    }
    case kTypeAaaa: {
      if (!rec.address.is_v6()) return fail("an AAAA record needs an IPv6 address");
      w.bytes(std::span<const std::uint8_t>(rec.address.to_v6().to_bytes()));
      break;
    }
    case kTypePtr:
      if (auto ok = w.name(rec.target); !ok) return ok;
      break;
    case kTypeSrv:
      w.u16(rec.priority);
      w.u16(rec.weight);
      w.u16(rec.port);
      if (auto ok = w.name(rec.target); !ok) return ok;
      break;
    case kTypeTxt:
      // A TXT record holds at least one string, if only an empty one.
      if (rec.texts.empty()) w.u8(0);
      for (const auto& t : rec.texts) {
        if (t.size() > 255) return fail("a TXT string longer than 255 bytes");
        w.u8(static_cast<std::uint8_t>(t.size()));
        w.bytes(t);
      }
      break;
    default:
      w.bytes(rec.raw);
      break;
  }
  const std::size_t length = w.pos() - start;
  if (length > 0xFFFF) return fail("record data longer than 65535 bytes");
  w.patch_u16(length_at, static_cast<std::uint16_t>(length));
  return {};
}

}  // namespace

Result<Message> parse_message(std::span<const std::uint8_t> packet) {
  Reader r(packet);
  Message m;
  std::uint16_t counts[4] = {};
  auto id = r.u16();
  auto flags = id ? r.u16() : Result<std::uint16_t>(std::unexpected(id.error()));
  if (!flags) return std::unexpected(std::move(flags.error()));
  m.id = *id;
  m.flags = *flags;
  for (auto& c : counts) {
    auto v = r.u16();
    if (!v) return std::unexpected(std::move(v.error()));
    c = *v;
  }
  // Nothing is reserved from the counts: a hostile header may claim 65535
  // records, and every read below is checked against the packet instead.
  for (std::uint16_t i = 0; i < counts[0]; ++i) {
    auto q = read_question(r);
    if (!q) return std::unexpected(std::move(q.error()));
    m.questions.push_back(std::move(*q));
  }
  std::vector<Record>* sections[3] = {&m.answers, &m.authorities, &m.additionals};
  for (int s = 0; s < 3; ++s) {
    for (std::uint16_t i = 0; i < counts[s + 1]; ++i) {
      auto rec = read_record(r);
      if (!rec) return std::unexpected(std::move(rec.error()));
      sections[s]->push_back(std::move(*rec));
    }
  }
  return m;
}

Result<std::vector<std::uint8_t>> encode_message(const Message& m) {
  if (m.questions.size() > 0xFFFF || m.answers.size() > 0xFFFF || m.authorities.size() > 0xFFFF ||
      m.additionals.size() > 0xFFFF) {
    return fail("too many entries for one packet");
  }
  Writer w;
  w.u16(m.id);
  w.u16(m.flags);
  w.u16(static_cast<std::uint16_t>(m.questions.size()));
  w.u16(static_cast<std::uint16_t>(m.answers.size()));
  w.u16(static_cast<std::uint16_t>(m.authorities.size()));
  w.u16(static_cast<std::uint16_t>(m.additionals.size()));
  for (const auto& q : m.questions) {
    if (auto ok = w.name(q.name); !ok) return std::unexpected(std::move(ok.error()));
    w.u16(q.type);
    w.u16(static_cast<std::uint16_t>(q.klass | (q.unicast_response ? kClassTopBit : 0)));
  }
  for (const auto* section : {&m.answers, &m.authorities, &m.additionals}) {
    for (const auto& rec : *section) {
      if (auto ok = write_record(w, rec); !ok) return std::unexpected(std::move(ok.error()));
    }
  }
  return w.take();
}

std::string name_text(const Name& name) {
  std::string out;
  for (const auto& label : name) {
    out += label;
    out += '.';
  }
  if (out.empty()) out = ".";
  return out;
}

Name name_from_text(std::string_view text) {
  Name out;
  while (!text.empty()) {
    const auto dot = text.find('.');
    const auto label = text.substr(0, dot);
    if (!label.empty()) out.emplace_back(label);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

bool same_name(const Name& a, const Name& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (std::size_t j = 0; j < a[i].size(); ++j) {
      if (lower(a[i][j]) != lower(b[i][j])) return false;
    }
  }
  return true;
}

}  // namespace velkaro::daemon::network::dns
