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

// This machine's usable addresses: IPv4 only when there is any, sorted;
// 127.0.0.1 when there is none at all.
std::vector<asio::ip::address> usable_local_addresses();

// The instance part of a full service name, trailing dots removed.
std::string instance_name_from_fullname(std::string_view fullname);

// The operating system's host name.
Result<std::string> host_name();

}  // namespace velkaro::daemon::network
