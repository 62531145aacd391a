#include "daemon/network/address_order.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velkaro::daemon::network {
namespace {

std::vector<asio::ip::address> parse(const std::vector<std::string>& texts) {
  std::vector<asio::ip::address> out;
  for (const auto& t : texts) out.push_back(asio::ip::make_address(t));
  return out;
}

std::vector<std::string> texts(const std::vector<asio::ip::address>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(standard_address_text(a));
  return out;
}

struct SortCase {
  std::string name;
  std::vector<std::string> input;
  std::vector<std::string> sorted;
};
class AddressSort : public testing::TestWithParam<SortCase> {};

TEST_P(AddressSort, OrdersByFamilyThenByText) {
  auto list = parse(GetParam().input);
  std::sort(list.begin(), list.end(), address_sorts_before);
  EXPECT_EQ(texts(list), GetParam().sorted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressSort,
    testing::Values(SortCase{"TextOrderNotNumeric",
                             {"192.168.1.50", "10.0.0.9", "10.0.0.10"},
                             {"10.0.0.10", "10.0.0.9", "192.168.1.50"}},
                    SortCase{"ShorterBeginningFirst",
                             {"192.168.1.50", "192.168.1.5"},
                             {"192.168.1.5", "192.168.1.50"}},
                    SortCase{"Ipv4BeforeIpv6",
                             {"2001:db8::1", "255.255.255.255", "::1", "0.0.0.1"},
                             {"0.0.0.1", "255.255.255.255", "2001:db8::1", "::1"}},
                    // ':' (0x3A) sorts after the digits and before the letters.
                    SortCase{"Ipv6ByItsCompressedText",
                             {"2001:db8::a", "2001:db8::1:0:0:1", "2001:db8:0:1::1", "fe80::1"},
                             {"2001:db8:0:1::1", "2001:db8::1:0:0:1", "2001:db8::a", "fe80::1"}}),
    [](const auto& info) { return info.param.name; });

struct TextCase {
  std::string name;
  std::string address;
  std::string text;
};
class StandardText : public testing::TestWithParam<TextCase> {};

TEST_P(StandardText, FollowsRfc5952) {
  EXPECT_EQ(standard_address_text(asio::ip::make_address(GetParam().address)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandardText,
    testing::Values(
        TextCase{"Ipv4", "192.0.2.255", "192.0.2.255"},
        TextCase{"LowerCaseNoLeadingZeros", "2001:0DB8:0000:0000:0000:0000:0ABC:0001",
                 "2001:db8::abc:1"},
        TextCase{"SingleZeroGroupNotCompressed", "2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
        TextCase{"LongestRunCompressed", "2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},
        TextCase{"FirstOfEqualRunsCompressed", "2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        TextCase{"Unspecified", "::", "::"}, TextCase{"Loopback", "::1", "::1"},
        TextCase{"TrailingRun", "fe80:1::", "fe80:1::"},
        TextCase{"Ipv4Mapped", "::ffff:192.0.2.1", "::ffff:192.0.2.1"},
        TextCase{"ScopeLeftOut", "fe80::1%1", "fe80::1"}),
    [](const auto& info) { return info.param.name; });

TEST(AddressSortsBefore, IsAStrictOrder) {
  const auto list = parse({"10.0.0.9", "10.0.0.10", "::1", "2001:db8::1", "::ffff:10.0.0.9"});
  for (const auto& a : list) {
    EXPECT_FALSE(address_sorts_before(a, a)) << a.to_string();
    for (const auto& b : list) {
      EXPECT_FALSE(address_sorts_before(a, b) && address_sorts_before(b, a))
          << a.to_string() << " " << b.to_string();
    }
  }
}

}  // namespace
}  // namespace velkaro::daemon::network
