#pragma once
// The address in a system socket address, shared by the platform lists of
// this machine's addresses.

#include <optional>

#include <asio/detail/socket_types.hpp>
#include <asio/ip/address.hpp>

namespace velkaro::daemon::network {

// The address in a socket address of either family; nullopt for others.
std::optional<asio::ip::address> address_of(const sockaddr* sa);

}  // namespace velkaro::daemon::network
