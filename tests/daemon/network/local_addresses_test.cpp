#include "daemon/network/local_addresses.hpp"

#include "daemon/network/address_order.hpp"

#include <gtest/gtest.h>

namespace velkaro::daemon::network {
namespace {

struct AddressCase {
  std::string name;
  std::string address;
  bool usable;
};
class UsableAddressTest : public ::testing::TestWithParam<AddressCase> {};
TEST_P(UsableAddressTest, KeepsOnlyAddressesAnotherMachineCanReach) {
  EXPECT_EQ(is_usable_address(asio::ip::make_address(GetParam().address)), GetParam().usable);
}
INSTANTIATE_TEST_SUITE_P(Addresses, UsableAddressTest,
                         ::testing::Values(AddressCase{"Lan", "192.168.1.20", true},
                                           AddressCase{"Any", "0.0.0.0", false},
                                           AddressCase{"Broadcast", "255.255.255.255", false},
                                           AddressCase{"Loopback", "127.0.0.1", false},
                                           AddressCase{"OtherLoopback", "127.5.0.1", false},
                                           AddressCase{"LinkLocal", "169.254.3.4", false},
                                           AddressCase{"Global6", "2001:db8::1", true},
                                           AddressCase{"Any6", "::", false},
                                           AddressCase{"Loopback6", "::1", false},
                                           AddressCase{"LinkLocal6", "fe80::1", false},
                                           AddressCase{"LinkLocal6High", "febf::1", false},
                                           AddressCase{"Site6", "fec0::1", true},
                                           AddressCase{"Multicast6", "ff02::fb", false},
                                           AddressCase{"UniqueLocal6", "fd00::1", false}),
                         [](const auto& info) { return info.param.name; });

struct FullnameCase {
  std::string name;
  std::string fullname;
  std::string instance;
};
class InstanceNameTest : public ::testing::TestWithParam<FullnameCase> {};
TEST_P(InstanceNameTest, StripsTheServiceTypeAndTrailingDots) {
  EXPECT_EQ(instance_name_from_fullname(GetParam().fullname), GetParam().instance);
}
INSTANTIATE_TEST_SUITE_P(
    Names, InstanceNameTest,
    ::testing::Values(FullnameCase{"Plain", "office._velkaro._tcp.local.", "office"},
                      FullnameCase{"DotInInstance", "office.._velkaro._tcp.local.", "office"},
                      FullnameCase{"OtherType", "office._http._tcp.local.",
                                   "office._http._tcp.local"},
                      FullnameCase{"OnlyType", "_velkaro._tcp.local.", ""},
                      FullnameCase{"Empty", "", ""}),
    [](const auto& info) { return info.param.name; });

struct NetworkCase {
  std::string name;
  std::string address;
  std::string network;
  unsigned prefix;
  bool inside;
};
class InNetworkTest : public ::testing::TestWithParam<NetworkCase> {};
TEST_P(InNetworkTest, ComparesTheLeadingPrefixBitsOfOneFamily) {
  const auto& c = GetParam();
  EXPECT_EQ(
      in_network(asio::ip::make_address(c.address), {asio::ip::make_address(c.network), c.prefix}),
      c.inside);
}
INSTANTIATE_TEST_SUITE_P(
    Networks, InNetworkTest,
    ::testing::Values(NetworkCase{"SameLan", "192.168.1.200", "192.168.1.7", 24, true},
                      NetworkCase{"OtherLan", "192.168.2.7", "192.168.1.7", 24, false},
                      NetworkCase{"OddPrefixInside", "10.0.0.130", "10.0.0.129", 25, true},
                      NetworkCase{"OddPrefixOutside", "10.0.0.127", "10.0.0.129", 25, false},
                      NetworkCase{"HostRoute", "10.0.0.2", "10.0.0.1", 32, false},
                      NetworkCase{"HostItself", "10.0.0.1", "10.0.0.1", 32, true},
                      NetworkCase{"DefaultRoute", "8.8.8.8", "10.0.0.1", 0, true},
                      NetworkCase{"PrefixPastTheAddress", "10.0.0.2", "10.0.0.1", 200, false},
                      NetworkCase{"Lan6", "2001:db8::99", "2001:db8::1", 64, true},
                      NetworkCase{"OtherLan6", "2001:db8:0:1::1", "2001:db8::1", 64, false},
                      NetworkCase{"FamiliesDiffer", "10.0.0.1", "::ffff:10.0.0.1", 0, false}),
    [](const auto& info) { return info.param.name; });

TEST(LocalNetworksTest, HoldEveryUsableAddress) {
  const auto networks = local_networks();
  auto inside_one = [&networks](const asio::ip::address& a) {
    return std::any_of(networks.begin(), networks.end(),
                       [&a](const LocalNetwork& n) { return in_network(a, n); });
  };
  for (const auto& a : usable_local_addresses()) {
    if (a.is_loopback()) continue;
    EXPECT_TRUE(inside_one(a)) << a.to_string();
  }
}

TEST(LocalAddressesTest, AreUsableSortedAndNeverEmpty) {
  const auto list = usable_local_addresses();
  ASSERT_FALSE(list.empty());
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), address_sorts_before));
  if (list.size() == 1 && list[0] == asio::ip::address_v4::loopback()) return;
  const bool any_v4 =
      std::any_of(list.begin(), list.end(), [](const auto& a) { return a.is_v4(); });
  for (const auto& a : list) {
    EXPECT_TRUE(is_usable_address(a)) << a.to_string();
    if (any_v4) {
      EXPECT_TRUE(a.is_v4()) << a.to_string();
    }
  }
}

TEST(HostNameTest, IsTheSystemsName) {
  auto name = host_name();
  ASSERT_TRUE(name);
  EXPECT_FALSE(name->empty());
}

}  // namespace
}  // namespace velkaro::daemon::network
