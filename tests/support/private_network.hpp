#pragma once

// Puts the calling process (and every process it starts afterwards) into a
// network namespace of its own with only a loopback interface, so that a
// daemon under test can hold its fixed ports without meeting another test's
// daemon. Needs CAP_SYS_ADMIN (the test machines run tests as root).

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

namespace velkaro::testing {

inline bool enter_private_network() {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  ::close(fd);
  return up;
}

// The GoogleTest environment that moves a test program into its own
// network before its first test. A program registers it once, at namespace
// scope: const auto* const kPrivateNetwork = add_private_network();
class PrivateNetworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(enter_private_network()) << "cannot make a network namespace";
  }
};

inline ::testing::Environment* add_private_network() {
  return ::testing::AddGlobalTestEnvironment(new PrivateNetworkEnvironment);
}

}  // namespace velkaro::testing
