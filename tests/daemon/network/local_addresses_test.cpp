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
