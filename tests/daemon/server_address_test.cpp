#include "daemon/server_address.hpp"

#include <gtest/gtest.h>

namespace velkaro::daemon {
namespace {

struct AddressCase {
  std::string name;
  std::string text;
  std::string host;  // empty: an error is expected
  std::uint16_t port;
  std::string error;
};

class ServerAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ServerAddressTest, GivesHostAndPortOrTheUsersError) {
  const auto& c = GetParam();
  auto got = parse_server_address(c.text, 24900);
  if (c.host.empty()) {
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), c.error);
  } else {
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(got->host, c.host);
    EXPECT_EQ(got->port, c.port);
  }
}

const char* kEnter = "Enter the server's name or address.";

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ServerAddressTest,
    ::testing::Values(
        AddressCase{"Empty", "", "", 0, kEnter}, AddressCase{"SpacesOnly", "   ", "", 0, kEnter},
        AddressCase{"UnicodeSpacesOnly", "\u3000\u00a0\u2028", "", 0, kEnter},
        AddressCase{"Ipv4WithPort", "192.168.1.20:24900", "192.168.1.20", 24900, ""},
        AddressCase{"Ipv4Alone", "192.168.1.20", "192.168.1.20", 24900, ""},
        AddressCase{"BracketedIpv6", "[fe80::1]:2000", "fe80::1", 2000, ""},
        AddressCase{"ScopeDropped", "[fe80::1%3]:2000", "fe80::1", 2000, ""},
        AddressCase{"Ipv6Compressed", "[fe80:0:0:0:0:0:0:1]:5", "fe80::1", 5, ""},
        AddressCase{"BracketsWithoutPort", "[::1]", "[::1]", 24900, ""},
        AddressCase{"BareIpv6", "fe80::1", "fe80::1", 24900, ""},
        AddressCase{"BareIpv6WithPortLike", "fe80::1:24900", "fe80::1:24900", 24900, ""},
        AddressCase{"NameWithPort", "desk-pc:1234", "desk-pc", 1234, ""},
        AddressCase{"PlusPort", "desk-pc:+1234", "desk-pc", 1234, ""},
        AddressCase{"TrimmedAround", "  desk-pc :7\u2003", "desk-pc", 7, ""},
        AddressCase{"EmptyPort", "desk-pc:", "", 0, "'' isn't a port number."},
        AddressCase{"NegativePort", "desk-pc:-1", "", 0, "'-1' isn't a port number."},
        AddressCase{"PortTooBig", "desk-pc:65536", "", 0, "'65536' isn't a port number."},
        AddressCase{"PortWithLetters", "desk-pc:80x", "", 0, "'80x' isn't a port number."},
        AddressCase{"PortWithSpace", "desk-pc: 80", "", 0, "' 80' isn't a port number."},
        AddressCase{"LonePlus", "desk-pc:+", "", 0, "'+' isn't a port number."},
        AddressCase{"PortZero", "desk-pc:0", "desk-pc", 0, ""},
        AddressCase{"LeadingZeros", "desk-pc:00080", "desk-pc", 80, ""},
        AddressCase{"NoHost", ":24900", "", 0, kEnter},
        AddressCase{"PortCheckedFirst", ":abc", "", 0, "'abc' isn't a port number."},
        AddressCase{"BracketedName", "[desk-pc]:24900", "desk-pc", 24900, ""},
        AddressCase{"BracketedNameKeepsSpaces", "[ desk-pc ]:1", " desk-pc ", 1, ""},
        AddressCase{"BracketsOfSpaces", "[  ]:1", "", 0, kEnter},
        AddressCase{"BracketedPortWithColon", "[a]:1:2", "", 0, "'1:2' isn't a port number."}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro::daemon
