#include "daemon/network/dns_message.hpp"

#include <gtest/gtest.h>

namespace velkaro::daemon::network::dns {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes header(std::uint16_t flags, std::uint16_t qd, std::uint16_t an, std::uint16_t ns = 0,
             std::uint16_t ar = 0) {
  auto be = [](std::uint16_t v) {
    return std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(v >> 8),
                                       static_cast<std::uint8_t>(v)};
  };
  Bytes out{0, 0};
  for (auto v : {flags, qd, an, ns, ar}) {
    auto b = be(v);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes label(std::string_view s) {
  Bytes out{static_cast<std::uint8_t>(s.size())};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}
// "_velkaro._tcp.local." written out.
Bytes service_type_wire() {
  return cat({label("_velkaro"), label("_tcp"), label("local"), Bytes{0}});
}

Record ptr(Name name, Name target, std::uint32_t ttl) {
  Record r;
  r.name = std::move(name);
  r.type = kTypePtr;
  r.ttl = ttl;
  r.target = std::move(target);
  return r;
}

const Name kType{"_velkaro", "_tcp", "local"};
const Name kFull{"alpha.one", "_velkaro", "_tcp", "local"};
const Name kHost{"velkaro-000000000000001f", "local"};

Message announcement() {
  Message m;
  m.flags = kFlagResponse | kFlagAuthoritative;
  m.answers.push_back(ptr(kType, kFull, 4500));
  Record srv;
  srv.name = kFull;
  srv.type = kTypeSrv;
  srv.cache_flush = true;
  srv.ttl = 120;
  srv.port = 24900;
  srv.target = kHost;
  m.answers.push_back(srv);
  Record txt;
  txt.name = kFull;
  txt.type = kTypeTxt;
  txt.ttl = 4500;
  txt.texts = {""};
  m.answers.push_back(txt);
  Record a;
  a.name = kHost;
  a.type = kTypeA;
  a.cache_flush = true;
  a.ttl = 120;
  a.address = asio::ip::make_address("192.168.1.20");
  m.additionals.push_back(a);
  Record aaaa = a;
  aaaa.type = kTypeAaaa;
  aaaa.address = asio::ip::make_address("2001:db8::5");
  m.additionals.push_back(aaaa);
  return m;
}

TEST(DnsMessageTest, AnAnnouncementReadsBackAsWrittenAndRepeatedNamesAreCompressed) {
  const Message m = announcement();
  auto bytes = encode_message(m);
  ASSERT_TRUE(bytes) << bytes.error().text();
  auto back = parse_message(*bytes);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, m);
  // The service type appears once in full; later uses are 2-byte pointers.
  const Bytes type = service_type_wire();
  auto first = std::search(bytes->begin(), bytes->end(), type.begin(), type.end());
  ASSERT_NE(first, bytes->end());
  EXPECT_EQ(std::search(first + 1, bytes->end(), type.begin(), type.end()), bytes->end());
  EXPECT_LT(bytes->size(), 200u);
}

TEST(DnsMessageTest, AQuestionKeepsItsUnicastBitApartFromItsClass) {
  Message q;
  q.questions.push_back({kType, kTypePtr, kClassIn, true});
  auto bytes = encode_message(q);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, cat({header(0, 1, 0), service_type_wire(), Bytes{0, 12, 0x80, 1}}));
  auto back = parse_message(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, q);
}

TEST(DnsMessageTest, NamesCompareWithoutCaseAndRecordsOfOtherTypesKeepTheirData) {
  EXPECT_TRUE(same_name({"_Velkaro", "_TCP", "Local"}, kType));
  EXPECT_FALSE(same_name({"_velkaro", "_tcp"}, kType));
  EXPECT_EQ(name_text(kFull), "alpha.one._velkaro._tcp.local.");
  EXPECT_EQ(name_from_text("_velkaro._tcp.local."), kType);
  // An NSEC record (type 47) from another responder.
  auto packet = cat({header(0x8400, 0, 1), service_type_wire(),
                     Bytes{0, 47, 0x80, 1, 0, 0, 0, 120, 0, 3, 0xC0, 12, 0}});
  auto m = parse_message(packet);
  ASSERT_TRUE(m) << m.error().text();
  ASSERT_EQ(m->answers.size(), 1u);
  EXPECT_EQ(m->answers[0].raw, (Bytes{0xC0, 12, 0}));
  EXPECT_TRUE(m->answers[0].cache_flush);
}

// Packets a hostile or broken sender may send: each must be refused with an
// error, never read out of bounds or loop.
struct MalformedCase {
  std::string name;
  Bytes packet;
};
class MalformedPacketTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedPacketTest, IsRefused) { EXPECT_FALSE(parse_message(GetParam().packet)); }

Bytes ptr_answer_with_rdata(Bytes rdata, std::uint16_t declared) {
  return cat({header(0x8400, 0, 1), service_type_wire(),
              Bytes{0, 12, 0, 1, 0, 0, 0x11, 0x94, static_cast<std::uint8_t>(declared >> 8),
                    static_cast<std::uint8_t>(declared)},
              rdata});
}

INSTANTIATE_TEST_SUITE_P(
    Packets, MalformedPacketTest,
    ::testing::Values(
        MalformedCase{"Empty", {}},
        MalformedCase{"HeaderCutShort", Bytes{0, 0, 0x84, 0, 0, 1}},
        MalformedCase{"QuestionCountWithoutQuestions", header(0, 1, 0)},
        MalformedCase{"ClaimsManyRecordsHasNone", header(0x8400, 0, 65535)},
        MalformedCase{"LabelRunsPastTheEnd", cat({header(0, 1, 0), Bytes{10, 'a', 'b'}})},
        MalformedCase{"NameWithoutEnd", cat({header(0, 1, 0), label("local")})},
        MalformedCase{"QuestionWithoutTypeAndClass",
                      cat({header(0, 1, 0), service_type_wire(), Bytes{0, 12}})},
        MalformedCase{"PointerToItself", cat({header(0, 1, 0), Bytes{0xC0, 12, 0, 12, 0, 1}})},
        MalformedCase{"PointerForwards", cat({header(0, 1, 0), Bytes{0xC0, 14, 0, 0, 12, 0, 1}})},
        MalformedCase{"PointerLoopOfTwo",
                      // the second name points back to the first, which
                      // points forward to the second
                      cat({header(0, 2, 0), Bytes{1, 'a', 0xC0, 22, 0, 12, 0, 1}, Bytes{0, 0},
                           Bytes{1, 'b', 0xC0, 12, 0, 12, 0, 1}})},
        MalformedCase{"PointerCutShort", cat({header(0, 1, 0), Bytes{0xC0}})},
        MalformedCase{"ReservedLabelType", cat({header(0, 1, 0), Bytes{0x40, 0, 0, 12, 0, 1}})},
        MalformedCase{"NameLongerThan255",
                      [] {
                        Bytes name;
                        for (int i = 0; i < 5; ++i) {
                          name.push_back(63);
                          name.insert(name.end(), 63, 'x');
                        }
                        name.push_back(0);
                        return cat({header(0, 1, 0), name, Bytes{0, 12, 0, 1}});
                      }()},
        MalformedCase{"RecordDataLongerThanThePacket",
                      ptr_answer_with_rdata(Bytes{0xC0, 12}, 200)},
        MalformedCase{"PtrNameRunsPastItsData",
                      ptr_answer_with_rdata(cat({label("alpha"), Bytes{0xC0, 12}}), 3)},
        MalformedCase{"ARecordOf3Bytes",
                      cat({header(0x8400, 0, 1), service_type_wire(),
                           Bytes{0, 1, 0, 1, 0, 0, 0, 120, 0, 3, 1, 2, 3}})},
        MalformedCase{"AaaaRecordOf4Bytes",
                      cat({header(0x8400, 0, 1), service_type_wire(),
                           Bytes{0, 28, 0, 1, 0, 0, 0, 120, 0, 4, 1, 2, 3, 4}})},
        MalformedCase{"SrvTooShort", cat({header(0x8400, 0, 1), service_type_wire(),
                                          Bytes{0, 33, 0, 1, 0, 0, 0, 120, 0, 4, 0, 0, 0, 0}})},
        MalformedCase{"TxtStringPastItsData",
                      cat({header(0x8400, 0, 1), service_type_wire(),
                           Bytes{0, 16, 0, 1, 0, 0, 0, 120, 0, 2, 5, 'a', 'b', 'c', 'd', 'e'}})},
        MalformedCase{"RecordCutInsideItsHeader",
                      cat({header(0x8400, 0, 1), service_type_wire(), Bytes{0, 12, 0, 1, 0}})}),
    [](const auto& info) { return info.param.name; });

TEST(DnsMessageTest, ABackwardPointerChainIsFollowed) {
  // Question 1: "local."; question 2: "_tcp" + pointer to 1; question 3:
  // "_velkaro" + pointer to 2.
  auto packet =
      cat({header(0, 3, 0), label("local"), Bytes{0, 0, 12, 0, 1}, label("_tcp"),
           Bytes{0xC0, 12, 0, 12, 0, 1}, label("_velkaro"), Bytes{0xC0, 23, 0, 12, 0, 1}});
  auto m = parse_message(packet);
  ASSERT_TRUE(m) << m.error().text();
  ASSERT_EQ(m->questions.size(), 3u);
  EXPECT_EQ(m->questions[2].name, kType);
  EXPECT_EQ(m->questions[1].name, (Name{"_tcp", "local"}));
}

struct EncodeRefusalCase {
  std::string name;
  Name record_name;
  std::vector<std::string> texts;
};
class EncodeRefusalTest : public ::testing::TestWithParam<EncodeRefusalCase> {};

TEST_P(EncodeRefusalTest, IsAnErrorNotABrokenPacket) {
  Message m;
  Record r;
  r.name = GetParam().record_name;
  r.type = kTypeTxt;
  r.texts = GetParam().texts;
  m.answers.push_back(r);
  EXPECT_FALSE(encode_message(m));
}

INSTANTIATE_TEST_SUITE_P(
    Records, EncodeRefusalTest,
    ::testing::Values(EncodeRefusalCase{"LabelOf64Bytes", {std::string(64, 'x'), "local"}, {}},
                      EncodeRefusalCase{"EmptyLabel", {"", "local"}, {}},
                      EncodeRefusalCase{"NameOver255", Name(5, std::string(60, 'x')), {}},
                      EncodeRefusalCase{"TxtStringOver255", kFull, {std::string(256, 't')}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::daemon::network::dns
