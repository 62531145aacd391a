#pragma once

// The order in which discovery announces this machine's addresses: every IPv4
// address before every IPv6 address, and within a family the order of the
// addresses' standard texts (dotted decimal, RFC 5952 for IPv6), compared
// byte by byte. It is text order, not numeric order: 10.0.0.10 comes before
// 10.0.0.9. Peers see the first address first, so the order must not depend
// on the platform's own address formatting.

#include <string>

#include <asio/ip/address.hpp>

namespace velkaro::daemon::network {

// The standard text of the address, without any scope (zone) suffix.
std::string standard_address_text(const asio::ip::address& address);

// A strict "less than" over addresses, for std::sort.
bool address_sorts_before(const asio::ip::address& a, const asio::ip::address& b);

}  // namespace velkaro::daemon::network
