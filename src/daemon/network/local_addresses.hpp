#pragma once

// This machine's names and addresses as discovery announces them.

#include <asio/ip/address.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace velkaro::daemon::network {

inline constexpr std::string_view kServiceType = "_velkaro._tcp.local.";

// Not unspecified, broadcast, loopback, link-local, multicast or unique-local.
bool is_usable_address(const asio::ip::address& address);

// One address of this machine's interfaces and the length of its network's
// prefix (24 for 192.168.1.7/24).
struct LocalNetwork {
  asio::ip::address address;
  unsigned prefix_length = 0;
};

// Every address of every interface, loopback and link-local included.
std::vector<LocalNetwork> local_networks();

// Whether `address` lies in `network` (same family, same leading
// `prefix_length` bits).
bool in_network(const asio::ip::address& address, const LocalNetwork& network);

// This machine's usable addresses: IPv4 only when there is any, sorted;
// 127.0.0.1 when there is none at all.
std::vector<asio::ip::address> usable_local_addresses();

// The instance part of a full service name, trailing dots removed.
std::string instance_name_from_fullname(std::string_view fullname);

// The operating system's host name.
Result<std::string> host_name();

}  // namespace velkaro::daemon::network
